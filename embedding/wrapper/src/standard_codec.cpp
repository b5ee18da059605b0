// The standard wire format and the two standard codecs built on it.
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "flutter/byte_buffer_streams.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace flutter {

namespace {

// The type bytes of the wire format. The value 5 has no entry, so a byte of 5 is rejected as an
// unknown type.
enum class EncodedType : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Nesting depth of the values being read on this thread. Thread-local
// because serializers are shared, immutable singletons.
thread_local int read_depth = 0;

class DepthGuard {
 public:
  // The limit is checked before the increment. A throwing constructor therefore leaves read_depth
  // unchanged, and every guard that was built undoes its own increment, even when a read throws.
  DepthGuard() {
    if (read_depth >= StandardCodecSerializer::kMaxNestingDepth) {
      throw std::runtime_error("values nested too deeply");
    }
    ++read_depth;
  }
  ~DepthGuard() { --read_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

void WriteType(EncodedType type, ByteStreamWriter* stream) {
  stream->WriteByte(static_cast<uint8_t>(type));
}

// Throws unless `count` elements of `element_size` bytes fit in what is
// left, so no allocation follows a size the message cannot back.
void RequireElements(ByteStreamReader* stream, size_t count, size_t element_size) {
  // Dividing instead of multiplying avoids overflow in count * element_size. With 10 bytes left
  // and 4-byte elements, at most 2 elements pass.
  if (count > stream->BytesRemaining() / element_size) {
    throw std::out_of_range("size past the end of the message");
  }
}

template <typename T, typename ReadOne>
std::vector<T> ReadTypedList(size_t count, ByteStreamReader* stream, ReadOne read_one) {
  // Padding is consumed before the room check, so it is not counted as room for elements. Each
  // typed list is aligned before its data, as the writer does.
  stream->ReadAlignment(sizeof(T));
  RequireElements(stream, count, sizeof(T));
  std::vector<T> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) list.push_back(read_one(stream));
  return list;
}

float ReadFloat(ByteStreamReader* stream) {
  // The four bytes are copied into a float with memcpy. No integer-to-float conversion takes
  // place.
  const uint32_t bits = static_cast<uint32_t>(stream->ReadInt32());
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void WriteFloat(ByteStreamWriter* stream, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  stream->WriteInt32(static_cast<int32_t>(bits));
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  // Created once and never deleted, so the reference stays valid through process exit.
  static const StandardCodecSerializer* const instance = new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  // Each call is one nesting level. This covers the top-level value, every list item and every map
  // key and value, because those are read through this method.
  DepthGuard depth;
  const uint8_t type = stream->ReadByte();
  return ReadValueOfType(type, stream);
}

// Writes the alternative's type byte, then its payload. Lengths go through WriteSize. Doubles and
// typed lists are aligned with WriteAlignment before their data, matching the ReadAlignment calls
// on the read side. Strings, byte lists and 32- and 64-bit integers get no alignment.
void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (const auto* b = std::get_if<bool>(&value)) {
    WriteType(*b ? EncodedType::kTrue : EncodedType::kFalse, stream);
  } else if (std::holds_alternative<std::monostate>(value)) {
    WriteType(EncodedType::kNull, stream);
  } else if (const auto* i32 = std::get_if<int32_t>(&value)) {
    WriteType(EncodedType::kInt32, stream);
    stream->WriteInt32(*i32);
  } else if (const auto* i64 = std::get_if<int64_t>(&value)) {
    WriteType(EncodedType::kInt64, stream);
    stream->WriteInt64(*i64);
  } else if (const auto* d = std::get_if<double>(&value)) {
    WriteType(EncodedType::kFloat64, stream);
    stream->WriteAlignment(8);
    stream->WriteDouble(*d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    WriteType(EncodedType::kString, stream);
    WriteSize(s->size(), stream);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(s->data()), s->size());
  } else if (const auto* u8 = std::get_if<std::vector<uint8_t>>(&value)) {
    WriteType(EncodedType::kUInt8List, stream);
    WriteSize(u8->size(), stream);
    stream->WriteBytes(u8->data(), u8->size());
  } else if (const auto* l32 = std::get_if<std::vector<int32_t>>(&value)) {
    WriteType(EncodedType::kInt32List, stream);
    WriteSize(l32->size(), stream);
    stream->WriteAlignment(4);
    for (int32_t v : *l32) stream->WriteInt32(v);
  } else if (const auto* l64 = std::get_if<std::vector<int64_t>>(&value)) {
    WriteType(EncodedType::kInt64List, stream);
    WriteSize(l64->size(), stream);
    stream->WriteAlignment(8);
    for (int64_t v : *l64) stream->WriteInt64(v);
  } else if (const auto* ld = std::get_if<std::vector<double>>(&value)) {
    WriteType(EncodedType::kFloat64List, stream);
    WriteSize(ld->size(), stream);
    stream->WriteAlignment(8);
    for (double v : *ld) stream->WriteDouble(v);
  } else if (const auto* lf = std::get_if<std::vector<float>>(&value)) {
    WriteType(EncodedType::kFloat32List, stream);
    WriteSize(lf->size(), stream);
    stream->WriteAlignment(4);
    for (float v : *lf) WriteFloat(stream, v);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    WriteType(EncodedType::kList, stream);
    WriteSize(list->size(), stream);
    for (const EncodableValue& item : *list) WriteValue(item, stream);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    WriteType(EncodedType::kMap, stream);
    WriteSize(map->size(), stream);
    for (const auto& [key, item] : *map) {
      WriteValue(key, stream);
      WriteValue(item, stream);
    }
  } else {
    // WriteMessage catches this and returns nullptr instead of a partial message.
    throw std::invalid_argument(
        "a custom value needs a serializer that knows its type");
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type,
                                                        ByteStreamReader* stream) const {
  // Every case returns, so control reaches the throw below only for a byte that is not an
  // enumerator.
  switch (static_cast<EncodedType>(type)) {
    case EncodedType::kNull:
      return EncodableValue();
    case EncodedType::kTrue:
      return EncodableValue(true);
    case EncodedType::kFalse:
      return EncodableValue(false);
    case EncodedType::kInt32:
      return EncodableValue(stream->ReadInt32());
    case EncodedType::kInt64:
      return EncodableValue(stream->ReadInt64());
    case EncodedType::kFloat64:
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadDouble());
    case EncodedType::kString: {
      const size_t size = ReadSize(stream);
      // The length is checked against the bytes left before the string is allocated.
      RequireElements(stream, size, 1);
      std::string s(size, '\0');
      stream->ReadBytes(reinterpret_cast<uint8_t*>(s.data()), size);
      return EncodableValue(std::move(s));
    }
    case EncodedType::kUInt8List: {
      const size_t size = ReadSize(stream);
      RequireElements(stream, size, 1);
      std::vector<uint8_t> bytes(size);
      stream->ReadBytes(bytes.data(), size);
      return EncodableValue(std::move(bytes));
    }
    case EncodedType::kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(
          ReadSize(stream), stream, [](ByteStreamReader* s) { return s->ReadInt32(); }));
    case EncodedType::kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(
          ReadSize(stream), stream, [](ByteStreamReader* s) { return s->ReadInt64(); }));
    case EncodedType::kFloat64List:
      return EncodableValue(ReadTypedList<double>(
          ReadSize(stream), stream, [](ByteStreamReader* s) { return s->ReadDouble(); }));
    case EncodedType::kFloat32List:
      return EncodableValue(ReadTypedList<float>(ReadSize(stream), stream, ReadFloat));
    case EncodedType::kList: {
      const size_t size = ReadSize(stream);
      // Every item takes at least its type byte.
      RequireElements(stream, size, 1);
      EncodableList list;
      list.reserve(size);
      for (size_t i = 0; i < size; ++i) list.push_back(ReadValue(stream));
      return EncodableValue(std::move(list));
    }
    case EncodedType::kMap: {
      const size_t size = ReadSize(stream);
      // Each pair takes at least two type bytes, one for the key and one for the value.
      RequireElements(stream, size, 2);
      EncodableMap map;
      for (size_t i = 0; i < size; ++i) {
        EncodableValue key = ReadValue(stream);
        EncodableValue item = ReadValue(stream);
        // For a duplicate key the later value replaces the earlier one, so the map can end up
        // smaller than the count.
        map.insert_or_assign(std::move(key), std::move(item));
      }
      return EncodableValue(std::move(map));
    }
  }
  throw std::runtime_error("unknown type byte " + std::to_string(type));
}

// A byte below 254 is the size itself. 254 is followed by two little-endian bytes, so 254, 0x2C,
// 0x01 reads as 300. 255 is followed by a four-byte value, cast to uint32_t so sizes above 2^31 do
// not turn negative.
size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t byte = stream->ReadByte();
  if (byte < 254) return byte;
  if (byte == 254) {
    uint8_t b[2];
    stream->ReadBytes(b, sizeof b);
    return static_cast<size_t>(b[0]) | static_cast<size_t>(b[1]) << 8;
  }
  return static_cast<uint32_t>(stream->ReadInt32());
}

// The inverse of ReadSize: 300 is written as 254, 0x2C, 0x01. Sizes above 32 bits throw, and
// WriteMessage turns that into nullptr.
void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    stream->WriteByte(254);
    const uint8_t b[2] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    stream->WriteBytes(b, sizeof b);
  } else if (size <= 0xFFFFFFFFu) {
    stream->WriteByte(255);
    stream->WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(size)));
  } else {
    throw std::length_error("size does not fit the wire format");
  }
}

namespace {

// Codecs are made once per serializer and never destroyed, so references
// handed out stay valid through process exit.
template <typename Codec>
class CodecRegistry {
 public:
  template <typename Make>
  const Codec& Get(const StandardCodecSerializer* serializer, Make make) {
    // A null serializer maps to the default instance, so passing null and passing the default
    // share one codec.
    if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = codecs_.find(serializer);
    // The lookup and creation happen under one lock, so concurrent first calls build only one
    // codec per serializer. make runs once per serializer.
    if (it == codecs_.end()) it = codecs_.emplace(serializer, make(serializer)).first;
    return *it->second;
  }

 private:
  std::mutex mutex_;
  std::map<const StandardCodecSerializer*, const Codec*> codecs_;
};

// Runs `read` over the whole message; any malformed input, and any bytes
// left after it, is reported as false.
template <typename Read>
bool ReadWholeMessage(const uint8_t* bytes, size_t size, const char* what, Read read) {
  ByteBufferStreamReader stream(bytes, size);
  // Catches any std::exception, including out_of_range from RequireElements, runtime_error from
  // depth limits and unknown types, and bad_variant_access from std::get on a value of the wrong
  // type.
  try {
    read(&stream);
  } catch (const std::exception& e) {
    std::cerr << "Unable to decode " << what << ": " << e.what() << std::endl;
    return false;
  }
  // A complete value followed by extra bytes is still treated as malformed.
  if (stream.BytesRemaining() != 0) {
    std::cerr << "Unable to decode " << what << ": " << stream.BytesRemaining()
              << " bytes after its end" << std::endl;
    return false;
  }
  return true;
}

template <typename Write>
std::unique_ptr<std::vector<uint8_t>> WriteMessage(Write write) {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  try {
    write(&stream);
  } catch (const std::exception& e) {
    std::cerr << "Unable to encode a message: " << e.what() << std::endl;
    return nullptr;
  }
  return bytes;
}

}  // namespace

// StandardMessageCodec

StandardMessageCodec::StandardMessageCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

StandardMessageCodec::~StandardMessageCodec() = default;

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  // Never deleted, like the codecs it holds.
  static auto* registry = new CodecRegistry<StandardMessageCodec>();
  return registry->Get(serializer, [](const StandardCodecSerializer* s) {
    return new StandardMessageCodec(s);
  });
}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* binary_message, const size_t message_size) const {
  // An empty message decodes to a null value rather than failing. A non-empty one must hold
  // exactly one value.
  if (message_size == 0) return std::make_unique<EncodableValue>();
  auto value = std::make_unique<EncodableValue>();
  if (!ReadWholeMessage(binary_message, message_size, "a message",
                        [&](ByteStreamReader* s) { *value = serializer_->ReadValue(s); })) {
    return nullptr;
  }
  return value;
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  return WriteMessage([&](ByteStreamWriter* s) { serializer_->WriteValue(message, s); });
}

// StandardMethodCodec

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

StandardMethodCodec::~StandardMethodCodec() = default;

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  static auto* registry = new CodecRegistry<StandardMethodCodec>();
  return registry->Get(serializer, [](const StandardCodecSerializer* s) {
    return new StandardMethodCodec(s);
  });
}

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(
    const uint8_t* message, size_t message_size) const {
  std::string name;
  auto arguments = std::make_unique<EncodableValue>();
  // The method name must be a string; any other type makes std::get throw, and the call decodes to
  // nullptr. Exactly one argument value must follow, with nothing after it.
  if (!ReadWholeMessage(message, message_size, "a method call", [&](ByteStreamReader* s) {
        name = std::get<std::string>(serializer_->ReadValue(s));
        *arguments = serializer_->ReadValue(s);
      })) {
    return nullptr;
  }
  return std::make_unique<MethodCall<EncodableValue>>(name, std::move(arguments));
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  return WriteMessage([&](ByteStreamWriter* s) {
    serializer_->WriteValue(EncodableValue(method_call.method_name()), s);
    // Absent arguments are written as null. The reader always expects a second value.
    serializer_->WriteValue(method_call.arguments() ? *method_call.arguments() : EncodableValue(),
                            s);
  });
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  return WriteMessage([&](ByteStreamWriter* s) {
    // The leading 0 marks a success envelope; the reply decoder switches on this same byte.
    s->WriteByte(0);
    serializer_->WriteValue(result ? *result : EncodableValue(), s);
  });
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message,
    const EncodableValue* error_details) const {
  return WriteMessage([&](ByteStreamWriter* s) {
    // 1 marks an error envelope: code, then message, then details.
    s->WriteByte(1);
    serializer_->WriteValue(EncodableValue(error_code), s);
    // An empty message is written as null. The decoder maps null back to an empty string, so empty
    // messages survive the round trip.
    serializer_->WriteValue(error_message.empty() ? EncodableValue() : EncodableValue(error_message),
                            s);
    serializer_->WriteValue(error_details ? *error_details : EncodableValue(), s);
  });
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const uint8_t* response, size_t response_size, MethodResult<EncodableValue>* result) const {
  // Decode everything before answering, so a malformed reply never reaches
  // `result` and the result's own code runs outside the decoder's catch.
  bool is_error = false;
  EncodableValue value;
  std::string code;
  std::string message;
  const bool valid = ReadWholeMessage(response, response_size, "a reply", [&](ByteStreamReader* s) {
    switch (s->ReadByte()) {
      case 0:
        value = serializer_->ReadValue(s);
        return;
      case 1: {
        is_error = true;
        // The code must be a string, and the message a string or null; anything else throws and
        // rejects the whole reply.
        code = std::get<std::string>(serializer_->ReadValue(s));
        EncodableValue text = serializer_->ReadValue(s);
        if (!text.IsNull()) message = std::get<std::string>(text);
        value = serializer_->ReadValue(s);
        // Some senders add a stack trace; it is read and not passed on.
        if (s->BytesRemaining() != 0) {
          EncodableValue trace = serializer_->ReadValue(s);
          // The trace must be a string or null, or the whole reply is rejected.
          if (!trace.IsNull()) (void)std::get<std::string>(trace);
        }
        return;
      }
      default:
        throw std::runtime_error("unknown envelope kind");
    }
  });
  // On a malformed reply, result is never called.
  if (!valid) return false;
  if (!is_error) {
    // A null value leads to calls without a value argument, so null details or a null success
    // value are not passed on.
    if (value.IsNull()) {
      result->Success();
    } else {
      result->Success(value);
    }
  } else if (value.IsNull()) {
    result->Error(code, message);
  } else {
    result->Error(code, message, value);
  }
  return true;
}

}  // namespace flutter
