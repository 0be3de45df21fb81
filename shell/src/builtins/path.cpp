// Built-in interface `path`: the user's standard directories and the program's own, and path
// string operations on POSIX rules (shell/posix_path.hpp).
//
// Directories are read from the environment at every call, never kept, and nothing is created:
// the answer names where the directory is (or would be). The program's own directories are named
// by its identifier under the XDG folders, the same folders the web view keeps its data in.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "builtins/registry.hpp"
#include "invoke/json_reader.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"
#include "shell/os_error.hpp"
#include "shell/posix_path.hpp"

namespace shell::detail {
namespace {

// ---- Arguments -----------------------------------------------------------------------------

// The most path text one call takes: the paths of join and resolve together (counting one byte
// more for each), or each string argument of the others. Real paths are a few kilobytes at most;
// the bound keeps what a page can make the main thread hold and walk small, whatever the size of
// the call.
constexpr std::size_t kMaxPathBytes = std::size_t{1} << 20;

// A JSON array of strings under `key`, at most kMaxPathBytes of them together (counting one
// byte more for each), read no further than that bound.
CallResult<std::vector<std::string>> required_strings(const Invocation& call,
                                                      std::string_view key) {
  auto text = argument(args::required_array(call, key, "an array of strings"));
  if (!text) return fail(std::move(text).error());
  const auto bad = [&](CallErrorKind kind, const std::string& reason) {
    return fail(CallError{kind, args::invalid_args(call.command, key, reason)});
  };
  std::vector<std::string> strings;
  std::size_t total = 0;
  JsonArrayReader elements(*text);
  while (auto element = elements.next()) {
    if (element->type != JsonType::kString) {
      return bad(CallErrorKind::kInvalidArguments,
                 "invalid type: " + std::string(json_type_name(element->type)) + " at index " +
                     std::to_string(strings.size()) + ", expected a string");
    }
    strings.push_back(decode_json_string(*text, *element));
    total += strings.back().size() + 1;
    if (total > kMaxPathBytes) {
      return bad(CallErrorKind::kTooLarge,
                 "invalid value: more than " + std::to_string(kMaxPathBytes) + " bytes of paths");
    }
  }
  // The payload's reader has accepted the whole text already.
  if (!elements.ok()) return bad(CallErrorKind::kInvalidArguments, elements.error());
  return strings;
}

// A string argument of at most kMaxPathBytes; `optional` lets it be absent or null.
CallResult<std::optional<std::string>> path_argument(const Invocation& call, std::string_view key,
                                                     bool optional) {
  std::optional<std::string> value;
  if (optional) {
    auto decoded = argument(args::optional_string(call, key));
    if (!decoded) return fail(std::move(decoded).error());
    value = std::move(*decoded);
  } else {
    auto decoded = argument(args::required_string(call, key));
    if (!decoded) return fail(std::move(decoded).error());
    value = std::move(*decoded);
  }
  if (value && value->size() > kMaxPathBytes)
    return fail(CallError::too_large(args::invalid_args(
        call.command, key,
        "invalid value: a path of more than " + std::to_string(kMaxPathBytes) + " bytes")));
  return value;
}

// The program's current directory, as resolve() starts from it.
CallResult<std::string> current_directory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (error) return fail(CallError::internal(os_error_text(error.value())));
  return path.string();
}

// ---- String operations ---------------------------------------------------------------------

void join(BuiltinCall& call) {
  auto paths = required_strings(call.invocation, "paths");
  if (!paths) return call.invocation.reply.reject(std::move(paths).error());
  call.invocation.reply.resolve(json::string(posix_path::join(*paths)));
}

void resolve(BuiltinCall& call) {
  auto paths = required_strings(call.invocation, "paths");
  if (!paths) return call.invocation.reply.reject(std::move(paths).error());
  std::string start;
  bool has_absolute = false;
  for (const std::string& path : *paths)
    has_absolute = has_absolute || posix_path::is_absolute(path);
  if (!has_absolute) {
    auto directory = current_directory();
    if (!directory) return call.invocation.reply.reject(std::move(directory).error());
    start = std::move(*directory);
  }
  call.invocation.reply.resolve(json::string(posix_path::resolve(*paths, start)));
}

// The operations on one `path`.
template <std::string (*Operation)(std::string_view)>
void on_path(BuiltinCall& call) {
  auto path = path_argument(call.invocation, "path", false);
  if (!path) return call.invocation.reply.reject(std::move(path).error());
  call.invocation.reply.resolve(json::string(Operation(**path)));
}

void basename(BuiltinCall& call) {
  auto path = path_argument(call.invocation, "path", false);
  if (!path) return call.invocation.reply.reject(std::move(path).error());
  auto ext = path_argument(call.invocation, "ext", true);
  if (!ext) return call.invocation.reply.reject(std::move(ext).error());
  std::optional<std::string_view> suffix;
  if (*ext) suffix = **ext;
  call.invocation.reply.resolve(json::string(posix_path::basename(**path, suffix)));
}

void is_absolute(BuiltinCall& call) {
  auto path = path_argument(call.invocation, "path", false);
  if (!path) return call.invocation.reply.reject(std::move(path).error());
  call.invocation.reply.resolve(json::boolean(posix_path::is_absolute(**path)));
}

// ---- Directories ---------------------------------------------------------------------------

CallError not_available(std::string_view name) {
  return CallError::not_found("directory " + std::string(name) + " is not available");
}

// A variable of the environment, or nothing when it is unset or empty.
std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

// `path` made absolute against the current directory, normalized. The toolkit takes relative
// values of HOME and the XDG variables as they are (relative to the current directory), so the
// web view's folders are where these answers say.
CallResult<std::string> absolute(std::string_view path) {
  const std::string parts[] = {std::string(path)};
  if (posix_path::is_absolute(path)) return posix_path::resolve(parts, "/");
  auto directory = current_directory();
  if (!directory) return fail(std::move(directory).error());
  return posix_path::resolve(parts, *directory);
}

// HOME, else the user's entry in the password database.
std::optional<std::string> home_directory() {
  if (auto home = variable("HOME")) {
    auto path = absolute(*home);
    return path ? std::optional<std::string>(std::move(*path)) : std::nullopt;
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !posix_path::is_absolute(found->pw_dir)) {
    return std::nullopt;
  }
  const std::string parts[] = {found->pw_dir};
  return posix_path::resolve(parts, "/");
}

// An XDG base directory: the variable's value, else `fallback` under the home directory.
std::optional<std::string> base_directory(const char* name, std::string_view fallback,
                                          const std::optional<std::string>& home) {
  if (auto value = variable(name)) {
    auto path = absolute(*value);
    return path ? std::optional<std::string>(std::move(*path)) : std::nullopt;
  }
  if (!home) return std::nullopt;
  const std::string parts[] = {*home, std::string(fallback)};
  return posix_path::join(parts);
}

// The file of the user's directories is a few lines; anything beyond this is not read.
constexpr std::size_t kMaxUserDirsFile = std::size_t{64} * 1024;

// The text of a regular file, at most kMaxUserDirsFile bytes; nothing when it cannot be read.
// Opened without blocking, so a FIFO in its place cannot hold up the main thread.
std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes(kMaxUserDirsFile, '\0');
    std::size_t used = 0;
    for (;;) {
      ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
      if (used == bytes.size()) break;
    }
    bytes.resize(used);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// The value of `XDG_<key>_DIR` in user-dirs.dirs. The file is a list of shell assignments
// `XDG_DESKTOP_DIR="$HOME/Desktop"`: a double-quoted value (backslash escapes the next
// character), either "$HOME/" and a path under the home directory or an absolute path; lines
// starting with `#` are comments and the last assignment of a name counts. A value that names
// the home directory itself means the directory is not set, as the desktop's tools treat it.
std::optional<std::string> user_directory(std::string_view key, const std::string& home) {
  auto config = base_directory("XDG_CONFIG_HOME", ".config", home);
  if (!config) return std::nullopt;
  auto text = read_small_file(*config + "/user-dirs.dirs");
  if (!text) return std::nullopt;
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> value;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const auto skip_blanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(name)) continue;
    line.remove_prefix(name.size());
    skip_blanks();
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) continue;
    std::string quoted;
    std::size_t i = 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      quoted.push_back(line[i]);
    }
    if (i >= line.size()) continue;  // no closing quote
    std::string_view assigned = quoted;
    if (assigned.starts_with("$HOME")) {
      assigned.remove_prefix(5);
      if (!assigned.empty() && assigned.front() != '/') continue;
      const std::string parts[] = {home + std::string(assigned)};
      value = posix_path::resolve(parts, "/");
    } else if (posix_path::is_absolute(assigned)) {
      const std::string parts[] = {std::string(assigned)};
      value = posix_path::resolve(parts, "/");
    }
  }
  if (value && *value == home) return std::nullopt;
  return value;
}

// Where each named directory is, in terms of the folders above.
enum class Base { kHome, kTemp, kConfig, kData, kCache, kState, kRuntime, kUser };
enum class Under { kNothing, kFonts, kProgram, kProgramLogs };

struct Directory {
  std::string_view name;
  Base base;
  Under under;
  std::string_view user_key;  // for kUser: the name's part in user-dirs.dirs
};

constexpr Directory kDirectories[] = {
    {"home", Base::kHome, Under::kNothing, {}},
    {"temp", Base::kTemp, Under::kNothing, {}},
    {"config", Base::kConfig, Under::kNothing, {}},
    {"data", Base::kData, Under::kNothing, {}},
    {"local_data", Base::kData, Under::kNothing, {}},
    {"cache", Base::kCache, Under::kNothing, {}},
    {"log", Base::kState, Under::kNothing, {}},
    {"runtime", Base::kRuntime, Under::kNothing, {}},
    {"desktop", Base::kUser, Under::kNothing, "DESKTOP"},
    {"document", Base::kUser, Under::kNothing, "DOCUMENTS"},
    {"download", Base::kUser, Under::kNothing, "DOWNLOAD"},
    {"picture", Base::kUser, Under::kNothing, "PICTURES"},
    {"music", Base::kUser, Under::kNothing, "MUSIC"},
    {"video", Base::kUser, Under::kNothing, "VIDEOS"},
    {"public", Base::kUser, Under::kNothing, "PUBLICSHARE"},
    {"template", Base::kUser, Under::kNothing, "TEMPLATES"},
    {"font", Base::kData, Under::kFonts, {}},
    {"app_config", Base::kConfig, Under::kProgram, {}},
    {"app_data", Base::kData, Under::kProgram, {}},
    {"app_local_data", Base::kData, Under::kProgram, {}},
    {"app_cache", Base::kCache, Under::kProgram, {}},
    // Logs are state worth keeping across runs but not worth backing up, which is what the XDG
    // state folder is for; "logs" inside the program's folder leaves room for other state.
    {"app_log", Base::kState, Under::kProgramLogs, {}},
};

// Where `directory` is, or nothing when it is not available. `home` is read once for the call.
std::optional<std::string> base_of(const Directory& directory,
                                   const std::optional<std::string>& home) {
  switch (directory.base) {
    case Base::kHome:
      return home;
    case Base::kTemp: {
      auto path = absolute(variable("TMPDIR").value_or("/tmp"));
      return path ? std::optional<std::string>(std::move(*path)) : std::nullopt;
    }
    case Base::kConfig:
      return base_directory("XDG_CONFIG_HOME", ".config", home);
    case Base::kData:
      return base_directory("XDG_DATA_HOME", ".local/share", home);
    case Base::kCache:
      return base_directory("XDG_CACHE_HOME", ".cache", home);
    case Base::kState:
      return base_directory("XDG_STATE_HOME", ".local/state", home);
    case Base::kRuntime: {
      auto runtime = variable("XDG_RUNTIME_DIR");
      if (!runtime) return std::nullopt;
      auto path = absolute(*runtime);
      return path ? std::optional<std::string>(std::move(*path)) : std::nullopt;
    }
    case Base::kUser:
      if (!home) return std::nullopt;
      return user_directory(directory.user_key, *home);
  }
  return std::nullopt;
}

void resolve_directory(BuiltinCall& call) {
  auto name = argument(args::required_string(call.invocation, "directory"));
  if (!name) return call.invocation.reply.reject(std::move(name).error());
  const Directory* directory = nullptr;
  for (const Directory& candidate : kDirectories) {
    if (candidate.name == *name) directory = &candidate;
  }
  if (!directory)
    return call.invocation.reply.reject(CallError::invalid_arguments("unknown directory " + *name));
  auto path = base_of(*directory, home_directory());
  if (!path) return call.invocation.reply.reject(not_available(*name));
  std::vector<std::string> parts = {std::move(*path)};
  const std::string& identifier = call.services.info.identifier;
  switch (directory->under) {
    case Under::kNothing:
      break;
    case Under::kFonts:
      parts.emplace_back("fonts");
      break;
    case Under::kProgram:
      parts.push_back(identifier);
      break;
    case Under::kProgramLogs:
      parts.push_back(identifier);
      parts.emplace_back("logs");
      break;
  }
  call.invocation.reply.resolve(json::string(posix_path::join(parts)));
}

constexpr Operation kOperations[] = {
    {"resolve_directory", resolve_directory},
    {"join", join},
    {"resolve", resolve},
    {"normalize", on_path<posix_path::normalize>},
    {"dirname", on_path<posix_path::dirname>},
    {"basename", basename},
    {"extname", on_path<posix_path::extname>},
    {"is_absolute", is_absolute},
};

}  // namespace

const Interface& path_interface() {
  static constexpr Interface kInterface{"path", kOperations};
  return kInterface;
}

}  // namespace shell::detail
