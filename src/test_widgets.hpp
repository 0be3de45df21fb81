// Test build only: the window's widgets written to a file for the end-to-end tests on request
// (test_widgets.cpp).
#pragma once

#include <string>

namespace vimel::test_build {

// From now on, SIGUSR2 writes every toplevel window's widget tree to `path` (nothing when the
// path is empty).
void watch_widget_dump_requests(const std::string& path);

}  // namespace vimel::test_build
