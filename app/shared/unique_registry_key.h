// Owned registry key: closed once, when its owner lets go of it.
#ifndef KELVOR_APP_SHARED_UNIQUE_REGISTRY_KEY_H_
#define KELVOR_APP_SHARED_UNIQUE_REGISTRY_KEY_H_

#include <windows.h>

#include <utility>

class UniqueRegistryKey {
 public:
  UniqueRegistryKey() = default;
  explicit UniqueRegistryKey(HKEY key) : key_(key) {}
  ~UniqueRegistryKey() { reset(); }

  UniqueRegistryKey(UniqueRegistryKey&& other) noexcept : key_(other.release()) {}
  UniqueRegistryKey& operator=(UniqueRegistryKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueRegistryKey(const UniqueRegistryKey&) = delete;
  UniqueRegistryKey& operator=(const UniqueRegistryKey&) = delete;

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  // For the Reg*Ex functions that hand out a key; closes the one held.
  HKEY* put() {
    reset();
    return &key_;
  }

  HKEY release() { return std::exchange(key_, nullptr); }
  void reset(HKEY key = nullptr) {
    HKEY old = std::exchange(key_, key);
    if (old != nullptr) RegCloseKey(old);
  }

 private:
  HKEY key_ = nullptr;
};

#endif  // KELVOR_APP_SHARED_UNIQUE_REGISTRY_KEY_H_
