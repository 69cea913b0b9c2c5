// The page's files, served from memory: the built page (frontend/, embedded at
// build time), or a small placeholder page when the program was built without
// it. The tables are immutable; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace orefold::bridge {

struct StaticFile {
  std::string_view path;          // as requested: "/index.html", "/assets/app.js"
  std::string_view content_type;  // with charset for text
  std::string_view body;
};

// The built page's files (generated source); empty when it was not built.
std::span<const StaticFile> PageFiles();

// The files the bridge serves: the built page, else the placeholder.
std::span<const StaticFile> BuiltInFiles();

// The file at a request path ("/" means "/index.html"; a query is ignored), or null.
const StaticFile* FindFile(std::span<const StaticFile> files, std::string_view target);

// Cache-Control for a file: index.html is always revalidated, hashed assets are kept.
std::string_view CacheControlFor(const StaticFile& file);

}  // namespace orefold::bridge
