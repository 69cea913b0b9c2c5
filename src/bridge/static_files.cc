/*
 * Serves the page from tables compiled into the program. BuiltInFiles picks the generated page's
 * files when there are any, otherwise a three-file placeholder. FindFile looks a request path up
 * in whichever table it is given, and CacheControlFor chooses caching by path. The placeholder
 * script takes the token from the URL fragment, calls IsStratumRunning with it as a bearer token,
 * and passes it in the query of the event WebSocket.
 */
#include "bridge/static_files.h"

#include <array>

namespace orefold::bridge {
namespace {

constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Orefold</title>
<link rel="stylesheet" href="/placeholder.css">
<script src="/placeholder.js" defer></script>
</head>
<body>
<h1>Orefold</h1>
<p>The mining server is running. <span id="state">Connecting&hellip;</span></p>
<p>Events received: <span id="events">0</span></p>
</body>
</html>
)";

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;background:#111;color:#ddd;margin:2rem}h1{color:#f7931a}\n";

// Reads the token from the fragment, asks whether mining runs, counts events.
constexpr std::string_view kScript = R"(const token = new URLSearchParams(location.hash.slice(1)).get("token") || "";
const state = document.getElementById("state");
fetch("/api/IsStratumRunning", {method: "POST", body: "[]",
    headers: {"Content-Type": "application/json", "Authorization": "Bearer " + token}})
  .then(r => r.json())
  .then(a => { state.textContent = a.error ? a.error : (a.result ? "Mining." : "Mining is stopped."); })
  .catch(() => { state.textContent = "No connection to the program."; });
let count = 0;
const socket = new WebSocket("ws://" + location.host + "/api/events?token=" + encodeURIComponent(token));
socket.onmessage = () => { document.getElementById("events").textContent = String(++count); };
)";

// These paths must match the href and src in kIndex, or the placeholder loads without its style or
// script.
constexpr std::array kFiles = {
    StaticFile{"/index.html", "text/html; charset=utf-8", kIndex},
    StaticFile{"/placeholder.css", "text/css; charset=utf-8", kStyle},
    StaticFile{"/placeholder.js", "text/javascript; charset=utf-8", kScript},
};

}  // namespace

std::span<const StaticFile> BuiltInFiles() {
  const std::span<const StaticFile> page = PageFiles();
  return page.empty() ? std::span<const StaticFile>(kFiles) : page;
}

// Example: "/?token=x" is cut to "/", which becomes "/index.html". The match is exact and
// case-sensitive, and a linear scan returns the first file whose path matches.
const StaticFile* FindFile(std::span<const StaticFile> files, std::string_view target) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  for (const StaticFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string_view CacheControlFor(const StaticFile& file) {
  if (file.path.starts_with("/assets/")) return "public, max-age=31536000, immutable";
  return "no-cache";
}

}  // namespace orefold::bridge
