/*
 * Turns a NotifyMessage into the HTTP request each webhook channel expects: a JSON POST for the
 * generic webhook, Discord and Telegram, and a plain-text POST with headers for ntfy. Headline and
 * details are shared helpers, so every channel shows a burst's count and the figures the same way.
 */
#include "appcore/notify_bodies.h"

#include <fmt/format.h>

namespace orefold::appcore {
namespace {

using JSON = nlohmann::ordered_json;

http::Request JSONPost(std::string url, const JSON& body) {
  return {.method = "POST",
          .url = std::move(url),
          .headers = {"Content-Type: application/json"},
          .body = body.dump(-1, ' ', false, JSON::error_handler_t::replace)};
}

// Strings appear without JSON quotes and other values as compact JSON: "rig1" gives rig1, and 620
// gives 620.
std::string FigureText(const JSON& value) {
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, JSON::error_handler_t::replace);
}

// Header values must be printable ASCII: anything else becomes '?'.
std::string HeaderSafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // This works whether char is signed or not: bytes from 0x80 up are either negative or above
    // 0x7e, so each becomes '?'.
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

// error and success both map to high; everything else, warning included, gets default.
std::string NtfyPriority(const std::string& severity) {
  if (severity == "error") return "high";
  if (severity == "success") return "high";
  return "default";
}

int DiscordColour(const std::string& severity) {
  if (severity == "error") return 0xd9534f;
  if (severity == "warning") return 0xf0ad4e;
  if (severity == "success") return 0x5cb85c;
  // Fallback colour for info and for any unknown severity.
  return 0x5bc0de;
}

}  // namespace

std::string MessageHeadline(const NotifyMessage& message) {
  // A count of 3 gives "Title (x3)"; a count of 0 or 1 gives the bare title.
  if (message.count <= 1) return message.event.title;
  return fmt::format("{} (x{})", message.event.title, message.count);
}

std::string MessageDetails(const NotifyMessage& message) {
  std::string text;
  // Lines follow the figures' insertion order: worker then silentSeconds gives "worker:
  // rig1\nsilentSeconds: 620".
  for (const auto& [name, value] : message.event.figures.items()) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{}: {}", name, FigureText(value));
  }
  return text;
}

http::Request WebhookRequest(const NotifyMessage& message, const std::string& url) {
  const NotifyEvent& e = message.event;
  // The id is the last in the list, which is the newest row of a burst, or 0 when there is none.
  return JSONPost(url, JSON{{"source", "orefold"},
                            {"id", message.ids.empty() ? 0 : message.ids.back()},
                            {"time", message.time_ms},
                            {"kind", e.kind},
                            {"severity", e.severity},
                            {"title", e.title},
                            {"count", message.count},
                            {"figures", e.figures}});
}

http::Request NtfyRequest(const NotifyMessage& message, const std::string& topic_url) {
  std::string body = MessageDetails(message);
  // Without figures, the body repeats the title so it is never empty.
  if (body.empty()) body = message.event.title;
  return {.method = "POST",
          .url = topic_url,
          .headers = {"Title: " + HeaderSafe(MessageHeadline(message)),
                      "Priority: " + NtfyPriority(message.event.severity),
                      "Tags: " + HeaderSafe(message.event.kind)},
          .body = std::move(body)};
}

http::Request DiscordRequest(const NotifyMessage& message, const std::string& webhook_url) {
  // The empty parse list in allowed_mentions keeps Discord from pinging anyone named in the text.
  return JSONPost(
      webhook_url,
      JSON{{"username", "Orefold"},
           {"allowed_mentions", JSON{{"parse", JSON::array()}}},
           {"embeds", JSON::array({JSON{{"title", MessageHeadline(message)},
                                        {"description", MessageDetails(message)},
                                        {"color", DiscordColour(message.event.severity)}}})}});
}

http::Request TelegramRequest(const NotifyMessage& message, const std::string& api_base,
                              const std::string& token, const std::string& chat_id) {
  std::string text = MessageHeadline(message);
  if (const std::string details = MessageDetails(message); !details.empty()) {
    text += "\n" + details;
  }
  // Trailing slashes are trimmed so that a base ending in / still gives a single slash before bot;
  // the token goes in the path.
  std::string base = api_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return JSONPost(fmt::format("{}/bot{}/sendMessage", base, token),
                  JSON{{"chat_id", chat_id}, {"text", text}, {"disable_web_page_preview", true}});
}

}  // namespace orefold::appcore
