// Windows with a web view, described as plain values and built by the running application.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace shell {

// A page of the web: an absolute URL, already parsed and serialized.
struct RemotePage {
  std::string url;
};

// A page of the embedded assets, as a path relative to the root of the local scheme, e.g.
// "index.html".
struct LocalPage {
  std::string path;
};

using Page = std::variant<RemotePage, LocalPage>;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

enum class ScriptFrames { kTopFrameOnly, kAllFrames };
enum class ScriptTime { kDocumentStart, kDocumentEnd };

// A script that the web view injects into documents before (or after) the document's own
// scripts, on every load: the first one, reloads and navigations alike.
struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::kTopFrameOnly;
  ScriptTime time = ScriptTime::kDocumentStart;
};

struct WindowDescription {
  std::string label;  // unique among the application's windows
  Page page;
  std::string title;
  Size inner_size{800, 600};           // size of the content area when not maximised
  std::optional<Size> min_inner_size;  // enforced by the toolkit and announced to the WM
  bool maximized = false;              // maximised as soon as the toolkit is next idle
  std::vector<InitScript> init_scripts;
};

}  // namespace shell
