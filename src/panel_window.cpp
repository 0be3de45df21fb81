#include "panel_window.hpp"

#include <memory>

#include "shell/url.hpp"
#include "update/download_state.hpp"

namespace vimel {

shell::Result<shell::Page, InvalidPanelUrl> choose_panel_page(std::string_view panel_url) {
  // Byte for byte and lower case only: "HTTPS://..." is not a remote page.
  if (panel_url.size() < 4 || panel_url.substr(0, 4) != "http")
    return shell::Page{shell::LocalPage{std::string(kLocalPagePath)}};
  auto parsed = shell::url::parse(panel_url);
  if (!parsed.ok()) return shell::fail(InvalidPanelUrl{parsed.error().reason});
  return shell::Page{shell::RemotePage{parsed->href()}};
}

shell::WindowDescription describe_panel_window(shell::Page page, std::string_view title,
                                               const std::vector<std::string>& init_scripts) {
  shell::WindowDescription window;
  window.label = std::string(kPanelWindowLabel);
  window.page = std::move(page);
  window.title = std::string(title);
  window.inner_size = kPanelInnerSize;
  window.min_inner_size = kPanelMinInnerSize;
  window.maximized = true;
  // The desktop behaviour of the shell around the panel: file drops as events, recovery from a
  // web process that ended, the page for a failed load, the reload, zoom and close keys.
  window.desktop.file_drops = true;
  window.desktop.recover_web_process = true;
  window.desktop.load_failure_page = true;
  window.desktop.desktop_keys = true;
  for (const std::string& source : init_scripts)
    window.init_scripts.push_back(
        {source, shell::ScriptFrames::kTopFrameOnly, shell::ScriptTime::kDocumentStart});
  window.desktop.guard_top_navigation = true;
  window.desktop.links_to_desktop = true;
  window.desktop.managed_downloads = true;
  window.desktop.permission_policy = true;
  // Find, print, spelling, full screen, the zoom level shown, the restored size kept.
  window.desktop.find_in_page = true;
  window.desktop.printing = true;
  window.desktop.spell_checking = true;
  window.desktop.fullscreen_keys = true;
  window.desktop.zoom_indicator = true;
  window.desktop.remember_size = true;
  // The window's own texts in the user's language, a word when the desktop cannot open a link
  // or a file, About and the keyboard shortcuts, and a log of what the window did.
  window.desktop.context_menu_labels = true;
  window.desktop.opener_failure_bar = true;
  window.desktop.about_and_shortcuts = true;
  window.desktop.event_log = true;
  return window;
}

std::string invalid_panel_url_message(const InvalidPanelUrl& error) {
  return "invalid VIMEL_PANEL_URL: " + error.reason;
}

shell::Result<void, shell::SetupError> PanelSetup::operator()(shell::App& app) const {
  // Before the window exists, so that the state is there before any page can call an update
  // command.
  app.state().manage(std::make_shared<DownloadState>());

  auto page = choose_panel_page(panel_url_);
  if (!page.ok())
    return shell::fail(shell::SetupError::aborted(invalid_panel_url_message(page.error())));

  shell::WindowDescription description =
      describe_panel_window(std::move(page).value(), window_title_, init_scripts_);
  description.desktop.extra_top_origins = extra_top_origins_;
  description.desktop.developer_tools = developer_tools_;
  description.desktop.outside_schemes = outside_schemes_;
  auto window = app.create_window(description);
  if (!window.ok()) return shell::fail(shell::SetupError::failed(window.error()));
  return {};
}

}  // namespace vimel
