#include "image_decode.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/os_error.hpp"

namespace shell::detail {

namespace {

bool starts_with(std::string_view data, std::string_view magic) {
  return data.substr(0, magic.size()) == magic;
}

// The loader for the formats the interface decodes, by their signatures; null for any other.
// Only these loaders are ever asked: no other decoder of the system sees a page's bytes.
const char* format_of(std::string_view data) {
  using namespace std::string_view_literals;
  if (starts_with(data, "\x89PNG\r\n\x1a\n"sv)) return "png";
  if (starts_with(data, "\xff\xd8\xff"sv)) return "jpeg";
  if (starts_with(data, "GIF87a"sv) || starts_with(data, "GIF89a"sv)) return "gif";
  if (starts_with(data, "BM"sv)) return "bmp";
  if (starts_with(data, "\0\0\1\0"sv)) return "ico";
  if (data.size() >= 12 && starts_with(data, "RIFF"sv) && data.substr(8, 4) == "WEBP"sv)
    return "webp";
  return nullptr;
}

std::uint32_t le32(std::string_view data, std::size_t at) {
  if (data.size() < at + 4) return 0;
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]));
  };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::uint32_t le16(std::string_view data, std::size_t at) {
  if (data.size() < at + 2) return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8);
}

// Whether the file reaches its end as its format says. The loaders draw what they were given
// of a PNG, JPEG or BMP cut short and call it a picture; a cut file is refused instead.
bool whole(std::string_view format, std::string_view data) {
  using namespace std::string_view_literals;
  if (format == "png") return data.rfind("\0\0\0\0IEND"sv) != std::string_view::npos;
  if (format == "jpeg") {
    std::size_t end = data.rfind("\xff\xd9"sv);
    return end != std::string_view::npos && end >= 2;
  }
  if (format == "bmp") {
    std::uint32_t offset = le32(data, 10);
    std::uint32_t header = le32(data, 14);
    if (header < 40) return data.size() >= offset;  // an old header: at least the pixels' start
    auto width = static_cast<std::int32_t>(le32(data, 18));
    auto height = static_cast<std::int32_t>(le32(data, 22));
    std::uint32_t bits = le16(data, 28);
    std::uint32_t compression = le32(data, 30);
    if (compression != 0 && compression != 3) return data.size() > offset;  // run-length
    std::uint64_t w =
        width < 0 ? 0u - static_cast<std::uint64_t>(width) : static_cast<std::uint64_t>(width);
    std::uint64_t h =
        height < 0 ? 0u - static_cast<std::uint64_t>(height) : static_cast<std::uint64_t>(height);
    std::uint64_t stride = (w * bits + 31) / 32 * 4;
    return data.size() >= offset + stride * h;
  }
  if (format == "ico") {
    std::uint32_t count = le16(data, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::size_t entry = 6 + 16 * std::size_t{i};
      if (data.size() < entry + 16) return false;
      if (std::uint64_t{le32(data, entry + 12)} + le32(data, entry + 8) > data.size()) return false;
    }
    return true;
  }
  if (format == "webp") return std::uint64_t{le32(data, 4)} + 8 <= data.size();
  return true;  // GIF: the loader itself refuses a cut one
}

struct SizeCheck {
  int width = 0;
  int height = 0;
  bool too_large = false;
};

bool too_large(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  auto w = static_cast<std::uint64_t>(width);
  auto h = static_cast<std::uint64_t>(height);
  return w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels;
}

// The loader announces the size from the header, before it allocates the pixels. A size of
// 0×0 asked for here makes the loader stop instead of allocating anything.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->width = width;
  check->height = height;
  if (too_large(width, height)) {
    check->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::string too_large_text(int width, int height) {
  return "image too large: " + std::to_string(width) + "\u00d7" + std::to_string(height);
}

CallError larger_than_bound(const std::string& path) {
  return CallError::too_large(path + " is larger than 64 MiB");
}

// A file that cannot be opened: not there, not the user's to read, or the system failing.
CallError open_error(int failure, std::string text) {
  switch (failure) {
    case ENOENT:
    case ENOTDIR:
      return CallError::not_found(std::move(text));
    case EACCES:
    case EPERM:
      return CallError::refused(std::move(text));
    default:
      return CallError::internal(std::move(text));
  }
}

}  // namespace

CallResult<DecodedImage> decode_image(std::string_view encoded) {
  const char* format = format_of(encoded);
  if (format == nullptr)
    return fail(CallError::invalid_arguments("Unrecognized image file format"));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(format, &error);
  if (!loader) return fail(CallError::internal(error->message));
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);

  // In pieces, so that a header claiming too much stops the work at once.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  bool written = true;
  for (std::size_t at = 0; at < encoded.size() && !check.too_large; at += kPiece) {
    std::size_t size = std::min(kPiece, encoded.size() - at);
    if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(encoded.data() + at), size,
                                 &error)) {
      written = false;
      break;
    }
  }
  // Closing ends the loader's work even when it failed; its own error, if any, comes second.
  g_autoptr(GError) close_error = nullptr;
  bool closed = gdk_pixbuf_loader_close(loader, written ? &close_error : nullptr);
  if (check.too_large) return fail(CallError::too_large(too_large_text(check.width, check.height)));
  if (!written) return fail(CallError::invalid_arguments(error->message));
  if (!closed) return fail(CallError::invalid_arguments(close_error->message));

  if (!whole(format, encoded))
    return fail(CallError::invalid_arguments("Premature end-of-file encountered"));

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // the loader's (first frame)
  if (pixbuf == nullptr) return fail(CallError::invalid_arguments("the image holds no picture"));
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  if (too_large(width, height)) return fail(CallError::too_large(too_large_text(width, height)));
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return fail(CallError::invalid_arguments("the image's pixel format is not supported"));
  }
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (!((channels == 4 && alpha) || (channels == 3 && !alpha)))
    return fail(CallError::invalid_arguments("the image's pixel format is not supported"));
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

  DecodedImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  image.rgba.resize(row_bytes * static_cast<std::size_t>(height));
  char* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    if (channels == 4) {
      std::memcpy(out, row, row_bytes);
      out += row_bytes;
      continue;
    }
    for (int x = 0; x < width; ++x) {
      *out++ = static_cast<char>(row[0]);
      *out++ = static_cast<char>(row[1]);
      *out++ = static_cast<char>(row[2]);
      *out++ = static_cast<char>(0xff);
      row += 3;
    }
  }
  return image;
}

CallResult<std::string> read_image_file(const std::string& path) {
  if (path.empty()) return fail(CallError::invalid_arguments("the path is empty"));
  if (path.find('\0') != std::string::npos)
    return fail(CallError::invalid_arguments("the path holds a NUL character"));
  // Looked at before anything is opened: O_PATH opens no file (a device's driver, a FIFO's
  // other end never hear of it), and with O_NOFOLLOW a final symbolic link is the link itself.
  // Only a regular file is then opened for reading, through that same descriptor (its entry in
  // /proc/self/fd names the very file looked at, whatever the path names by then).
  int path_fd = open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (path_fd < 0) {
    int failure = errno;
    return fail(open_error(failure, "cannot open " + path + ": " + os_error_text(failure)));
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } path_closer{path_fd};
  struct stat info {};
  if (fstat(path_fd, &info) != 0) {
    int failure = errno;
    return fail(CallError::internal("cannot read " + path + ": " + os_error_text(failure)));
  }
  if (S_ISLNK(info.st_mode)) return fail(CallError::refused(path + " is a symbolic link"));
  if (!S_ISREG(info.st_mode)) return fail(CallError::refused(path + " is not a regular file"));
  if (info.st_size > static_cast<off_t>(kMaxImageFileBytes)) return fail(larger_than_bound(path));
  const std::string same_file = "/proc/self/fd/" + std::to_string(path_fd);
  int fd = open(same_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int failure = errno;
    return fail(open_error(failure, "cannot open " + path + ": " + os_error_text(failure)));
  }
  Closer closer{fd};
  std::string data(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t size = 0;
  // One byte of room beyond the limit tells a file that grew past it since fstat.
  while (true) {
    if (size == data.size()) {
      if (data.size() > kMaxImageFileBytes) return fail(larger_than_bound(path));
      data.resize(std::min(std::max<std::size_t>(data.size() * 2, 4096), kMaxImageFileBytes + 1));
    }
    ssize_t got = read(fd, data.data() + size, data.size() - size);
    if (got < 0) {
      int failure = errno;
      if (failure == EINTR) continue;
      return fail(CallError::internal("cannot read " + path + ": " + os_error_text(failure)));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxImageFileBytes) return fail(larger_than_bound(path));
  data.resize(size);
  return data;
}

}  // namespace shell::detail
