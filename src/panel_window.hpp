// The set-up step: registers the empty download state and opens the panel window "main".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace vimel {

inline constexpr std::string_view kPanelWindowLabel = "main";
inline constexpr shell::Size kPanelInnerSize{1280, 800};
inline constexpr shell::Size kPanelMinInnerSize{480, 360};
// The local fallback page, relative to the root of the local scheme.
inline constexpr std::string_view kLocalPagePath = "index.html";

struct InvalidPanelUrl {
  std::string reason;  // the URL parser's reason
};

// The page the window shows. A panel URL whose first four bytes are exactly "http" is parsed as
// an absolute URL (no base) and must parse; any other text, including upper-case schemes, empty
// and relative ones, gives the local page and is otherwise ignored.
shell::Result<shell::Page, InvalidPanelUrl> choose_panel_page(std::string_view panel_url);

// The panel window: label "main", the page, the title, 1280x800, at least 480x360, maximised,
// each script injected into the top-level frame at document start, with the shell's desktop
// behaviour switched on.
shell::WindowDescription describe_panel_window(shell::Page page, std::string_view title,
                                               const std::vector<std::string>& init_scripts);

// The "invalid VIMEL_PANEL_URL: <reason>" message.
std::string invalid_panel_url_message(const InvalidPanelUrl& error);

class PanelSetup {
 public:
  // The views refer to the build settings, which outlive the application.
  PanelSetup(std::string_view panel_url, std::string_view window_title)
      : panel_url_(panel_url), window_title_(window_title) {}

  // Adds a script for the top-level frame of every document, at document start.
  void add_init_script(std::string source) { init_scripts_.push_back(std::move(source)); }
  // Origins the window may show besides the admitted ones (no page-API rights come with them).
  void set_extra_top_origins(std::vector<std::string> origins) {
    extra_top_origins_ = std::move(origins);
  }
  // Schemes whose links the window hands to the desktop besides http, https, mailto, tel, sms.
  void set_outside_schemes(std::vector<std::string> schemes) {
    outside_schemes_ = std::move(schemes);
  }

  // The developer tools of the window (the inspector, the console on standard error).
  void set_developer_tools(bool on) { developer_tools_ = on; }

  shell::Result<void, shell::SetupError> operator()(shell::App& app) const;

 private:
  std::string_view panel_url_;
  std::string_view window_title_;
  std::vector<std::string> init_scripts_;
  std::vector<std::string> extra_top_origins_;
  bool developer_tools_ = false;
  std::vector<std::string> outside_schemes_;
};

}  // namespace vimel
