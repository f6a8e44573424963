/*
 * Checks the string path helpers against a table of edge cases, and resolveDirectory against a
 * stubbed folder lookup. Each Case computes its result while the table is built, so one loop can
 * compare all of them and name any failure. resolveDirectory gets base folders only through the
 * FolderLookup callback, which lets the test give it a fixed map instead of the real environment.
 * Kinds starting with "app-" are expected to put the application identifier under their base
 * folder.
 */
#include "fw/path_ops.hpp"

#include <gtest/gtest.h>

#include <map>

namespace fw::paths {
namespace {

struct Case {
  const char* what;
  std::string got;
  std::string expected;
};

TEST(PathOps, StringEdgeCases) {
  // Worked cases: in "/a/../../b" the first .. removes a, and the second is dropped at the root,
  // leaving /b. A relative path instead keeps any .. it cannot cancel.
  const Case cases[] = {
      {"normalize empty", normalize(""), "."},
      {"normalize dot", normalize("."), "."},
      {"normalize root", normalize("/"), "/"},
      {"normalize double slashes", normalize("//a//b/"), "/a/b"},
      {"normalize dots in the middle", normalize("a/./b/../c"), "a/c"},
      {"relative keeps leading ..", normalize("a/../.."), ".."},
      {"relative keeps several ..", normalize("../../a/.."), "../.."},
      {"absolute drops .. at the root", normalize("/.."), "/"},
      {"absolute drops .. past the root", normalize("/a/../../b"), "/b"},
      {"join nothing", join({}), "."},
      {"join empty segments", join({"", ""}), "."},
      {"join relative", join({"a", "b/", "../c"}), "a/c"},
      {"join keeps an absolute segment in place", join({"a", "/b", "c"}), "a/b/c"},
      {"join from the root", join({"/", "x"}), "/x"},
      {"resolve from the current folder", resolve({"a", "../b"}, "/work"), "/work/b"},
      {"resolve from the last absolute segment", resolve({"/x", "y", "/z", "w"}, "/work"), "/z/w"},
      {"resolve nothing", resolve({}, "/work/"), "/work"},
      {"resolve above the root", resolve({"../../.."}, "/a"), "/"},
      {"dirname of a file", dirname("/a/b/c.txt"), "/a/b"},
      {"dirname with trailing slash", dirname("a/b/"), "a"},
      {"dirname of a bare name", dirname("file"), "."},
      {"dirname of a root child", dirname("/a"), "/"},
      {"dirname of the root", dirname("/"), "/"},
      {"dirname of empty", dirname(""), "."},
      {"dirname with doubled slashes", dirname("/a//b"), "/a"},
      {"extname of the last extension", extname("a.tar.gz"), "gz"},
      {"extname of a dot file", extname(".bashrc"), ""},
      {"extname of a dot file with one", extname("/home/.config.json"), "json"},
      {"extname without extension", extname("/a.d/README"), ""},
      {"extname ending with a dot", extname("a."), ""},
      {"extname of ..", extname(".."), ""},
      {"basename", basename("/a/b.txt"), "b.txt"},
      {"basename trailing slash", basename("/a/b/"), "b"},
      {"basename of the root", basename("/"), ""},
      {"basename with ext", basename("/a/b.txt", ".txt"), "b"},
      {"basename with ext without dot", basename("/a/b.tar.gz", "gz"), "b.tar"},
      {"basename with ext of the whole name", basename(".txt", ".txt"), ".txt"},
      {"basename with a different ext", basename("b.txt", ".md"), "b.txt"},
  };
  // Each result was computed when the table was built, so `what` is the only way to tell failures
  // apart.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_TRUE(isAbsolute("/a"));
  EXPECT_FALSE(isAbsolute("a/b"));
  // An empty string counts as relative.
  EXPECT_FALSE(isAbsolute(""));
}

TEST(PathOps, ResolveDirectory) {
  // std::less<> lets find take the string_view kind directly, without building a std::string.
  std::map<std::string, std::string, std::less<>> folders{
      {"home", "/home/u"},           {"config", "/home/u/.config"}, {"data", "/home/u/.local/share"},
      {"cache", "/home/u/.cache"},  {"state", "/home/u/.local/state"},
      {"pictures", "/home/u/Bilder/\xff"},  // not UTF-8
  };
  // Any unlisted kind yields nullopt; this is how "runtime" reaches the unset-folder error.
  FolderLookup lookup = [&](std::string_view kind) -> std::optional<std::string> {
    auto it = folders.find(kind);
    if (it == folders.end()) return std::nullopt;
    return it->second;
  };
  struct Dir {
    const char* kind;
    const char* path;
    // Kinds are case-sensitive ("Home" fails). "app-log" uses the state folder, while "state" is
    // no kind of its own. A folder path that is not UTF-8 is refused.
    const char* expected;  // nullptr: an error naming the kind
  } cases[] = {
      {"home", "", "/home/u"},
      {"home", "notes/../a.txt", "/home/u/a.txt"},
      {"app-config", "", "/home/u/.config/com.example.app"},
      {"app-data", "db", "/home/u/.local/share/com.example.app/db"},
      {"app-cache", "", "/home/u/.cache/com.example.app"},
      {"app-log", "", "/home/u/.local/state/com.example.app"},
      {"runtime", "", nullptr},   // unset
      {"pictures", "", nullptr},  // not UTF-8
      {"state", "", nullptr},     // not a kind of its own
      {"Home", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    auto got = resolveDirectory(c.kind, c.path, "com.example.app", lookup);
    if (c.expected) {
      // ASSERT stops here, so *got below is only read when a value is present.
      ASSERT_TRUE(got) << c.kind << ": " << got.error().message;
      EXPECT_EQ(*got, c.expected) << c.kind;
    } else {
      ASSERT_FALSE(got) << c.kind;
      // The message must name the kind in backticks; even the empty kind is expected to appear as
      // "``".
      EXPECT_NE(got.error().message.find("`" + std::string(c.kind) + "`"), std::string::npos) << got.error().message;
    }
  }
}

}  // namespace
}  // namespace fw::paths
