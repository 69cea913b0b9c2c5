/*
 * Tests how one notification message becomes an HTTP request for each channel: a generic JSON
 * webhook, ntfy with its headline in headers, a Discord embed and a Telegram sendMessage call.
 * Block builds the shared block-found message with two figures and two ids, and HasHeader checks
 * for an exact header line.
 */
#include "appcore/notify_bodies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orefold::appcore {
namespace {

using JSON = nlohmann::json;

// The count is the caller's, and ids {7, 9} stand for two merged events.
NotifyMessage Block(int count = 1) {
  return {.event = {.kind = "block-found",
                    .severity = "success",
                    .title = "Block found at height 840000",
                    .figures = {{"height", 840000}, {"hash", "00ab"}}},
          .time_ms = 1700000000000,
          .count = count,
          .ids = {7, 9}};
}

bool HasHeader(const http::Request& r, const std::string& header) {
  return std::find(r.headers.begin(), r.headers.end(), header) != r.headers.end();
}

TEST(NotifyBodiesTest, GenericWebhookCarriesTheEventAsJSON) {
  const http::Request r = WebhookRequest(Block(3), "https://hooks.local/x");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://hooks.local/x");
  EXPECT_TRUE(HasHeader(r, "Content-Type: application/json"));
  // Of the ids only the last, 9, appears as "id", and the message's count goes through as "count".
  EXPECT_EQ(JSON::parse(r.body), JSON::parse(R"({"source": "orefold", "id": 9,
      "time": 1700000000000, "kind": "block-found", "severity": "success",
      "title": "Block found at height 840000", "count": 3,
      "figures": {"height": 840000, "hash": "00ab"}})"));
}

TEST(NotifyBodiesTest, NtfyPutsTheHeadlineInAnASCIIHeaderAndTheFiguresInTheBody) {
  NotifyMessage message = Block(2);
  message.event.title = "Miner r\xc3\xa9g is offline";
  message.event.severity = "warning";
  const http::Request r = NtfyRequest(message, "https://ntfy.sh/mine");
  EXPECT_EQ(r.url, "https://ntfy.sh/mine");
  EXPECT_TRUE(HasHeader(r, "Title: Miner r??g is offline (x2)"));
  EXPECT_TRUE(HasHeader(r, "Priority: default"));
  // The figures become "name: value" lines joined by newlines, in the order they were given.
  EXPECT_EQ(r.body, "height: 840000\nhash: 00ab");
}

TEST(NotifyBodiesTest, DiscordSendsAnEmbedAndAllowsNoMentions) {
  NotifyMessage message = Block();
  message.event.title = "@everyone block";
  const JSON body =
      JSON::parse(DiscordRequest(message, "https://discord.com/api/webhooks/1/k").body);
  // An empty "parse" list allows no mentions, so "@everyone" in the title is sent as plain text.
  EXPECT_EQ(body["allowed_mentions"], JSON::parse(R"({"parse": []})"));
  EXPECT_EQ(body["embeds"][0]["title"], "@everyone block");
  EXPECT_EQ(body["embeds"][0]["description"], "height: 840000\nhash: 00ab");
}

TEST(NotifyBodiesTest, TelegramPostsToTheBotsSendMessageUnderTheAPIBase) {
  const http::Request r = TelegramRequest(Block(), "http://127.0.0.1:9/tg/", "12:tok", "-100");
  // The API base already ends in a slash, so "bot", the token and "/sendMessage" follow it with no
  // doubled slash.
  EXPECT_EQ(r.url, "http://127.0.0.1:9/tg/bot12:tok/sendMessage");
  const JSON body = JSON::parse(r.body);
  EXPECT_EQ(body["chat_id"], "-100");
  EXPECT_EQ(body["text"], "Block found at height 840000\nheight: 840000\nhash: 00ab");
  EXPECT_FALSE(body.contains("parse_mode"));  // worker names are never read as markup
}

}  // namespace
}  // namespace orefold::appcore
