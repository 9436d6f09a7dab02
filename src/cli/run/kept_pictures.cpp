#include "cli/run/kept_pictures.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/own_folder.hpp"
#include "os/process.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kKeptSeconds = 86'400;
constexpr std::size_t kWriteBuffer = 8192;

// Closes the descriptor when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) os::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Makes the folder when it is missing and checks that it is a folder of this user's that nobody
// else can reach: 0, or the errno-style reason (EACCES for a link or another user's folder).
int private_folder(const fs::path& folder, bool create) {
  if (create) {
    std::error_code ignored;
    os::create_directories(folder.parent_path(), ignored);
    if (const int made = os::make_folder(folder, 0700); made != 0 && made != EEXIST) return made;
  }
  return os::check_private_folder(folder, create);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every character that is not an ASCII letter or digit as one `_`, a character of several UTF-8
// bytes included.
std::string sanitised(std::string_view key) {
  std::string out;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte < 0xC0) continue;  // a continuation byte of the character before
    out += is_name_char(c) ? c : '_';
  }
  return out;
}

std::string picture_prefix(const fs::path& pipeline, std::string_view key) {
  std::error_code error;
  fs::path canonical = os::canonical(pipeline, error);
  if (error) canonical = pipeline;
  std::string hex = "0";
  if (Result<std::string> digest = sha256_digest(path_utf8(canonical)); digest.ok()) {
    const std::string_view text = *digest;
    const std::size_t colon = text.find(':');
    const std::string_view digits = text.substr(colon == std::string_view::npos ? 0 : colon + 1);
    if (digits.size() >= 16) hex = std::string(digits.substr(0, 16));
  }
  return hex + "-" + sanitised(key) + "-";
}

// Removes earlier pictures of the same prefix and anything older than a day; what cannot be read
// is left alone.
void clear_folder(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) return;
  const auto now = fs::file_time_type::clock::now();
  for (const os::FolderEntry& entry : entries) {
    const std::string name = path_utf8(entry.path().filename());
    bool stale = name.rfind(prefix, 0) == 0;
    if (!stale) {
      std::error_code time_error;
      const fs::file_time_type modified = os::last_write_time(entry.path(), time_error);
      stale =
          !time_error && modified < now &&
          std::chrono::duration_cast<std::chrono::seconds>(now - modified).count() > kKeptSeconds;
    }
    if (!stale) continue;
    std::error_code ignored;
    os::remove(entry.path(), ignored);
  }
}

std::string lower_hex(std::uint64_t value) {
  return fmt::format("{:x}", value);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t written = os::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The header, then the pixels through one 8 KiB buffer.
bool write_pnm(int fd, const Frame& frame) {
  const std::string header =
      fmt::format("{}\n{} {}\n255\n", frame.pixel_format() == FrameFormat::Rgb8 ? "P6" : "P5",
                  frame.width(), frame.height());
  std::vector<std::uint8_t> buffer(header.begin(), header.end());
  buffer.reserve(kWriteBuffer);
  const std::span<const std::uint8_t> data = frame.data();
  std::size_t at = 0;
  while (at < data.size() || !buffer.empty()) {
    const std::size_t room = kWriteBuffer - std::min(buffer.size(), kWriteBuffer);
    const std::size_t take = std::min(room, data.size() - at);
    buffer.insert(buffer.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (!write_all(fd, buffer.data(), buffer.size())) return false;
    buffer.clear();
  }
  return true;
}

Error kept_error(std::string message) {
  return Error(std::move(message));
}

// Reads the header a line at a time until four tokens are gathered; gives the tokens and the
// offset where the pixels start.
struct Header {
  std::vector<std::string> tokens;
  std::uint64_t data_start = 0;
};

Result<Header> read_header(int fd) {
  Header header;
  std::string buffer;
  std::uint64_t consumed = 0;  // bytes of whole lines taken from the buffer
  bool at_end = false;
  char chunk[512];
  while (header.tokens.size() < 4) {
    std::size_t line_end = buffer.find('\n');
    while (line_end == std::string::npos && !at_end) {
      if (buffer.size() > 4096) return kept_error("the header has a line longer than 4096 bytes");
      const std::ptrdiff_t got = os::read(fd, chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (got == 0) at_end = true;
      buffer.append(chunk, static_cast<std::size_t>(got));
      line_end = buffer.find('\n');
    }
    if (line_end == std::string::npos) {
      if (buffer.empty()) return kept_error("the file ends inside its header");
      line_end = buffer.size() - 1;  // the last line, without a line feed
    }
    const std::string line = buffer.substr(0, line_end + 1);
    buffer.erase(0, line_end + 1);
    consumed += line.size();
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
      std::size_t j = i;
      while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j])) == 0) ++j;
      if (j > i) header.tokens.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  header.data_start = consumed;
  return header;
}

Result<std::uint32_t> header_number(const std::string& token) {
  if (token.empty()) return kept_error("cannot parse integer from empty string");
  std::uint32_t value = 0;
  const char* begin = token.data();
  if (*begin == '+' && token.size() > 1) ++begin;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    return kept_error("number too large to fit in target type");
  }
  if (ec != std::errc() || ptr != end) return kept_error("invalid digit found in string");
  return value;
}

}  // namespace

fs::path kept_picture_folder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  return temp / (utf8_path("velmor-kept-" + os::this_user_id_text()));
}

std::optional<std::string> keep_picture(const fs::path& pipeline, std::string_view key,
                                        const Frame& frame) {
  const fs::path folder = kept_picture_folder();
  if (private_folder(folder, true) != 0) return std::nullopt;
  const std::string prefix = picture_prefix(pipeline, key);
  clear_folder(folder, prefix);

  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::string name = prefix + lower_hex(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0) +
                     lower_hex(static_cast<std::uint64_t>(os::this_process_id()));
  const fs::path file = folder / (utf8_path(name + ".pnm"));
  os::remove_file(file);
  FileHandle fd(os::open_file(file,
                              os::OpenFlags::write | os::OpenFlags::create |
                                  os::OpenFlags::exclusive | os::OpenFlags::no_follow,
                              0600)
                    .fd);
  if (fd.get() < 0) return std::nullopt;
  if (!write_pnm(fd.get(), frame) || os::close(fd.release()) != 0) {
    os::remove_file(file);
    return std::nullopt;
  }
  return name;
}

KeepPicture keep_pictures_of(const fs::path& pipeline) {
  return [pipeline](std::string_view name, const Image& image) {
    return keep_picture(pipeline, name, image.frame);
  };
}

Result<KeptPicture> read_kept_picture(std::string_view name,
                                      const std::optional<imaging::CropRect>& crop) {
  bool plain = !name.empty();
  for (const char c : name) plain = plain && (is_name_char(c) || c == '-' || c == '_');
  if (!plain) {
    return kept_error(fmt::format(
        "`{}` is not a kept picture's name. Use the `kept` name a run's `frames` gave.", name));
  }
  const fs::path folder = kept_picture_folder();
  const fs::path file = folder / (utf8_path(std::string(name) + ".pnm"));
  int refused = private_folder(folder, false);
  int opened = -1;
  if (refused == 0) {
    const os::Opened attempt = os::open_file(file, os::OpenFlags::read | os::OpenFlags::no_follow);
    opened = attempt.fd;
    refused = attempt.error;
  }
  if (opened < 0) {
    return kept_error(fmt::format("the picture `{}` is no longer kept: the inspection has run "
                                  "again since, or it is more than a day old. Run it again and "
                                  "ask with the new name.",
                                  name))
        .cause(os_error(refused).root());
  }
  FileHandle fd(opened);
  const std::string reading = "reading " + path_utf8(file);

  Result<Header> read = read_header(fd.get());
  if (!read.ok()) return std::move(read).error().context(reading);
  const Header& header = *read;
  if (header.tokens[0] != "P5" && header.tokens[0] != "P6") {
    return kept_error(fmt::format("`{}` is not a picture this cache writes", header.tokens[0]))
        .context(reading);
  }
  Result<std::uint32_t> width = header_number(header.tokens[1]);
  if (!width.ok()) return std::move(width).error().context(reading);
  Result<std::uint32_t> height = header_number(header.tokens[2]);
  if (!height.ok()) return std::move(height).error().context(reading);
  if (header.tokens[3] != "255") return kept_error("only 8-bit pictures are kept").context(reading);
  const std::uint32_t W = *width;
  const std::uint32_t H = *height;
  if (W > kMaxPictureSide || H > kMaxPictureSide) {
    return kept_error(fmt::format("a {}x{} picture is larger than the {} pixels a side a picture "
                                  "may have",
                                  W, H, kMaxPictureSide))
        .context(reading);
  }
  const FrameFormat format = header.tokens[0] == "P6" ? FrameFormat::Rgb8 : FrameFormat::Mono8;
  const std::uint64_t channels = frame_channels(format);

  imaging::CropRect area{0, 0, W, H};
  if (crop) {
    const std::uint32_t x0 = std::min(crop->x, W > 0 ? W - 1 : 0);
    const std::uint32_t y0 = std::min(crop->y, H > 0 ? H - 1 : 0);
    area = {x0, y0, std::min(W - x0, crop->width), std::min(H - y0, crop->height)};
    if (crop->x >= W || crop->y >= H || area.width == 0 || area.height == 0) {
      return kept_error(fmt::format(
          "that crop is entirely outside a {}x{} picture, so there is nothing in it", W, H));
    }
  }
  // Both sides are at most 16384, so none of these products can overflow 64 bits.
  const std::uint64_t row_bytes = std::uint64_t{area.width} * channels;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(row_bytes * area.height));
  for (std::uint32_t r = 0; r < area.height; ++r) {
    const std::uint64_t offset =
        header.data_start + ((std::uint64_t{area.y} + r) * W + area.x) * channels;
    std::uint8_t* into = pixels.data() + static_cast<std::size_t>(row_bytes * r);
    std::uint64_t done = 0;
    while (done < row_bytes) {
      const std::ptrdiff_t got = os::read_at(
          fd.get(), into + done, static_cast<std::size_t>(row_bytes - done), offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        const int reason = errno;
        Error short_file(fmt::format("{} is shorter than its header says", path_utf8(file)));
        return std::move(short_file)
            .cause(got < 0 ? os_error(reason).root() : std::string("failed to fill whole buffer"));
      }
      done += static_cast<std::uint64_t>(got);
    }
  }
  VELMOR_TRY_ASSIGN(Frame frame, Frame::create(area.width, area.height, format, std::move(pixels)));
  return KeptPicture{Image{frame, Transform{}, std::nullopt, std::nullopt}, area};
}

}  // namespace velmor::cli
