/*
 * Turns the scenario's traffic knobs into a plan, works out the tx and rx counters that plan gives
 * at a moment, and answers one HTTP request on the traffic listener. ReadTrafficPlan runs over the
 * applied knobs once; CountsAt and TrafficBody then give the JSON counter text that
 * TrafficApiResponse sends. RouteTrafficRequest decides which answer a head gets, and
 * ParseRequestLine serves both the routing and the HEAD check. HttpResponse builds every reply.
 */
#include "traffic_api.h"

#include <charconv>

namespace kelvor::fakes {
namespace {

// The knob's argument at `index` as a number; 0 when the argument is absent or has no leading
// digits, because from_chars leaves `value` untouched on failure. Parsing stops at the first
// non-digit, so "12abc" gives 12.
std::int64_t Count(const ScenarioKnob& knob, std::size_t index) {
  std::int64_t value = 0;
  if (index < knob.args.size()) {
    std::string_view text = knob.args[index];
    // from_chars rejects a leading '+', so it is dropped here to let "+500" read as 500; a leading
    // '-' is still accepted.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return value;
}

// rate * ms / 1000 without overflow for any pair of 64-bit inputs that the
// scenario can give; saturates instead of wrapping.
std::int64_t Scaled(std::int64_t rate, std::int64_t ms) {
  // A negative or zero rate or elapsed time yields 0, so a rate plan reads 0 before the engine is
  // ready.
  if (ms <= 0 || rate <= 0) return 0;
  // Multiplying in 128 bits before dividing keeps precision: a rate of 1000 over 2500 ms gives
  // 1000*2500/1000 = 2500.
  __int128 value = static_cast<__int128>(rate) * ms / 1000;
  constexpr std::int64_t kMax = INT64_MAX;
  return value > kMax ? kMax : static_cast<std::int64_t>(value);
}

// The n-th answer's total, step * n, saturated at INT64_MAX. With step 1000 and answer 3 it is
// 3000; answer 0 or a non-positive step gives 0.
std::int64_t Stepped(std::int64_t step, std::uint64_t answer) {
  if (step <= 0) return 0;
  __int128 value = static_cast<__int128>(step) * answer;
  constexpr std::int64_t kMax = INT64_MAX;
  return value > kMax ? kMax : static_cast<std::int64_t>(value);
}

}  // namespace

TrafficPlan ReadTrafficPlan(const std::vector<ScenarioKnob>& applied) {
  TrafficPlan plan;
  for (const ScenarioKnob& knob : applied) {
    // Each of the three kind knobs overwrites kind, tx and rx together, so the last one in
    // `applied` wins whole. Missing arguments become 0, so "traffic 500" is fixed at tx 500, rx 0.
    if (knob.name == "traffic-rate" || knob.name == "traffic" || knob.name == "traffic-step") {
      plan.kind = knob.name == "traffic-rate" ? TrafficPlan::Kind::kRate
                  : knob.name == "traffic"    ? TrafficPlan::Kind::kFixed
                                              : TrafficPlan::Kind::kStep;
      plan.tx = Count(knob, 0);
      plan.rx = Count(knob, 1);
    } else if (knob.name == "traffic-body") {
      // at() throws std::out_of_range when the knob carries no argument.
      plan.body = knob.args.at(0);
    } else if (knob.name == "no-traffic-api") {
      plan.api = false;
    }
  }
  return plan;
}

TrafficCounts CountsAt(const TrafficPlan& plan, std::int64_t ms_since_ready, std::uint64_t answer) {
  switch (plan.kind) {
    case TrafficPlan::Kind::kRate:
      return {Scaled(plan.tx, ms_since_ready), Scaled(plan.rx, ms_since_ready)};
    case TrafficPlan::Kind::kFixed:
      return {plan.tx, plan.rx};
    case TrafficPlan::Kind::kStep:
      return {Stepped(plan.tx, answer), Stepped(plan.rx, answer)};
  }
  // Reached only for a value outside the three kinds; both counters are then 0.
  return {};
}

std::string TrafficBody(const TrafficCounts& counts) {
  return "{\"tx\":" + std::to_string(counts.tx) + ",\"rx\":" + std::to_string(counts.rx) + "}";
}

std::optional<HttpRequestLine> ParseRequestLine(std::string_view head) {
  // Only the first line counts. A head without CR LF is taken as a single line.
  std::string_view line = head.substr(0, head.find("\r\n"));
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return std::nullopt;
  HttpRequestLine request{std::string(line.substr(0, first)),
                          std::string(line.substr(first + 1, second - first - 1)),
                          std::string(line.substr(second + 1))};
  // Everything after the second space is the version, so an extra space in the target makes the
  // version fail this check.
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") return std::nullopt;
  // The method must be upper-case ASCII letters only, and it cannot be empty because `first` is
  // above 0.
  for (char c : request.method) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  if (request.target.find(' ') != std::string::npos) return std::nullopt;
  return request;
}

std::string HttpResponse(int status, std::string_view reason, std::string_view content_type,
                         std::string_view body, bool with_body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  // Content-Length is the body's length even when the body is left out, which is how a HEAD answer
  // reports the size a GET would send.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (with_body) out += body;
  return out;
}

TrafficRoute RouteTrafficRequest(std::string_view head) {
  std::optional<HttpRequestLine> request = ParseRequestLine(head);
  if (!request) return TrafficRoute::kBadRequest;
  std::string_view path = request->target;
  // The query is cut off before comparing, so "/traffic?x=1" still routes to the counters.
  path = path.substr(0, path.find('?'));
  // The path is checked before the method, so "POST /other" gets 404, not 405.
  if (path != "/traffic") return TrafficRoute::kNotFound;
  if (request->method != "GET" && request->method != "HEAD") return TrafficRoute::kMethodNotAllowed;
  return TrafficRoute::kTraffic;
}

std::string TrafficApiResponse(std::string_view head, std::string_view body) {
  constexpr std::string_view kText = "text/plain; charset=utf-8";
  switch (RouteTrafficRequest(head)) {
    case TrafficRoute::kTraffic: {
      // The parse cannot fail here, because kTraffic is returned only after ParseRequestLine
      // succeeded on the same head.
      bool head_only = ParseRequestLine(head)->method == "HEAD";
      return HttpResponse(200, "OK", "application/json; charset=utf-8", body, !head_only);
    }
    case TrafficRoute::kNotFound:
      return HttpResponse(404, "Not Found", kText, "404 page not found\n");
    case TrafficRoute::kMethodNotAllowed:
      return HttpResponse(405, "Method Not Allowed", kText, "Method Not Allowed\n");
    case TrafficRoute::kBadRequest:
      return HttpResponse(400, "Bad Request", kText, "400 Bad Request");
  }
  return {};
}

}  // namespace kelvor::fakes
