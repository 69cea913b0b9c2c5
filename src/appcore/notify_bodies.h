// The request each webhook channel sends for a message: a generic JSON POST,
// an ntfy topic, a Discord webhook and the Telegram Bot API. The JSON body of
// the generic webhook is described in README.md.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "appcore/notify_event.h"
#include "http/request.h"

namespace orefold::appcore {

// "Block found at height 840000 (x3)": the title, with the count of a burst.
std::string MessageHeadline(const NotifyMessage& message);
// The figures as "name: value" lines.
std::string MessageDetails(const NotifyMessage& message);

http::Request WebhookRequest(const NotifyMessage& message, const std::string& url);
http::Request NtfyRequest(const NotifyMessage& message, const std::string& topic_url);
http::Request DiscordRequest(const NotifyMessage& message, const std::string& webhook_url);
http::Request TelegramRequest(const NotifyMessage& message, const std::string& api_base,
                              const std::string& token, const std::string& chat_id);

}  // namespace orefold::appcore
