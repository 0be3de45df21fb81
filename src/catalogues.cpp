/*
 * Finds two data folders at run time from the link /proc/self/exe: a folder beside the executable
 * wins, then a path relative to it, and the compiled-in path serves only when the link cannot be
 * read.
 */
#include "catalogues.hpp"

#include <glib.h>

namespace vimel {

std::string catalogue_folder() {
  g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return VIMEL_INSTALLED_LOCALE_DIR;
  g_autofree gchar* folder = g_path_get_dirname(executable);
  g_autofree gchar* beside = g_build_filename(folder, "locale", nullptr);
  if (g_file_test(beside, G_FILE_TEST_IS_DIR)) return beside;
  g_autofree gchar* installed = g_build_filename(folder, VIMEL_LOCALE_DIR_FROM_PROGRAM, nullptr);
  // Removes any ".." by text alone, so this path is returned even when no such folder exists.
  g_autofree gchar* canonical = g_canonicalize_filename(installed, nullptr);
  return canonical;
}

std::string web_extension_folder() {
  g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return VIMEL_INSTALLED_WEB_EXTENSION_DIR;
  g_autofree gchar* folder = g_path_get_dirname(executable);
  g_autofree gchar* beside = g_build_filename(folder, "web-extensions", nullptr);
  // A plain file of this name does not count.
  if (g_file_test(beside, G_FILE_TEST_IS_DIR)) return beside;
  g_autofree gchar* installed =
      g_build_filename(folder, VIMEL_WEB_EXTENSION_DIR_FROM_PROGRAM, nullptr);
  g_autofree gchar* canonical = g_canonicalize_filename(installed, nullptr);
  return canonical;
}

}  // namespace vimel
