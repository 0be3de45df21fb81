// Built-in interface `image`: images decoded from bytes or from a file, kept as resources of
// the calling document; their pixels and size. Decoding runs on the worker pool; the resource
// is added, and the call answered, on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "builtins/image_decode.hpp"
#include "builtins/registry.hpp"
#include "calls/resource_table.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"
#include "shell/json_writer.hpp"

namespace shell::detail {
namespace {

// The pixels are held once and shared with answers of image.rgba on their way to the page, which
// keep them (and nothing more) until the page has read them, even when the image is closed.
class ImageResource final : public Resource {
 public:
  explicit ImageResource(DecodedImage image)
      : width_(image.width),
        height_(image.height),
        pixels_(std::make_shared<const std::string>(std::move(image.rgba))) {}
  std::size_t pixel_bytes() const override { return pixels_->size(); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const SharedBytes& pixels() const { return pixels_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  SharedBytes pixels_;
};

// {width, height}, and the resource's id first when `rid` is given.
std::string size_json(std::uint32_t width, std::uint32_t height,
                      std::optional<std::uint64_t> rid = std::nullopt) {
  json::Writer out;
  out.begin_object();
  if (rid) out.key("rid").unsigned_integer(*rid);
  out.key("width").unsigned_integer(width).key("height").unsigned_integer(height).end_object();
  return std::move(out).take();
}

// The encoded image as the decoder reads it: a file read into a string, or a call's payload of
// bytes (which shares its storage with the call: no copy for the pool).
std::string_view encoded_view(const std::string& file) { return file; }
std::string_view encoded_view(const Payload& payload) { return payload.data(); }

// Decodes on the pool what `load` gives there, and adds the image for the caller's document.
template <class Load>
void decode_later(BuiltinCall& call, Load load) {
  ResourceTable& resources = call.services.resources;
  ResourceTable::Owner owner = resources.owner(call.caller);
  // A page already at its bound is told so before any work is done for it.
  if (auto fits = resources.room(owner, 0); !fits)
    return call.invocation.reply.reject(CallError::refused(std::move(fits).error()));
  call.services.pool.run(
      [load = std::move(load)]() mutable -> CallResult<std::shared_ptr<DecodedImage>> {
        auto encoded = load();
        if (!encoded) return fail(std::move(encoded).error());
        CallResult<DecodedImage> image = decode_image(encoded_view(*encoded));
        if (!image) return fail(std::move(image).error());
        return std::make_shared<DecodedImage>(std::move(*image));
      },
      // The table may be gone by then (the page API was taken down): the reply goes unanswered.
      [table = resources.weak_from_this(), claim = resources.claim(owner),
       reply = std::move(call.invocation.reply)](
          CallResult<std::shared_ptr<DecodedImage>> done) mutable {
        std::shared_ptr<ResourceTable> resources = table.lock();
        if (!resources) return;
        if (!done) return reply.reject(std::move(done).error());
        std::uint32_t width = (*done)->width;
        std::uint32_t height = (*done)->height;
        auto rid = resources->add(claim, std::make_unique<ImageResource>(std::move(**done)));
        if (!rid) return reply.reject(CallError::refused(std::move(rid).error()));
        reply.resolve(size_json(width, height, *rid));
      });
}

void from_bytes(BuiltinCall& call) {
  if (!call.invocation.payload.is_bytes()) {
    return call.invocation.reply.reject(CallError::invalid_arguments(
        "image.from_bytes takes the encoded image itself: an ArrayBuffer or a typed array"));
  }
  // The pool gets the payload itself, moved there once: the bytes (a large call's body where it
  // was read, decoded base64, a small payload's own string) are never copied on their way.
  decode_later(call,
               [payload = std::move(call.invocation.payload)]() mutable -> CallResult<Payload> {
                 return std::move(payload);
               });
}

void from_path(BuiltinCall& call) {
  auto path = argument(args::required_string(call.invocation, "path"));
  if (!path) return call.invocation.reply.reject(std::move(path).error());
  decode_later(call, [path = std::move(*path)] { return read_image_file(path); });
}

CallResult<const ImageResource*> image_of(BuiltinCall& call, ResourceTable::Owner& owner) {
  auto rid = argument(required_rid(call.invocation));
  if (!rid) return fail(std::move(rid).error());
  const auto* image = call.services.resources.find<ImageResource>(owner, *rid);
  if (image == nullptr) return fail(CallError::not_found(ResourceTable::not_found(*rid)));
  return image;
}

void rgba(BuiltinCall& call) {
  ResourceTable::Owner owner = call.services.resources.owner(call.caller);
  auto image = image_of(call, owner);
  if (!image) return call.invocation.reply.reject(std::move(image).error());
  call.invocation.reply.resolve_bytes((*image)->pixels());
}

void size(BuiltinCall& call) {
  ResourceTable::Owner owner = call.services.resources.owner(call.caller);
  auto image = image_of(call, owner);
  if (!image) return call.invocation.reply.reject(std::move(image).error());
  call.invocation.reply.resolve(size_json((*image)->width(), (*image)->height()));
}

constexpr Operation kOperations[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

const Interface& image_interface() {
  static constexpr Interface kInterface{"image", kOperations};
  return kInterface;
}

}  // namespace shell::detail
