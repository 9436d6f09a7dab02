#include "nodes/image_writer_node.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

const auto& writer_params_reader() {
  static const auto reader =
      toml::RecordReader<WriterParams>("Params")
          .required("path", &WriterParams::path, toml::read_string)
          .optional("when", &WriterParams::when, toml::read_string)
          .optional("keep", &WriterParams::keep, present(toml::read_integer<std::uint32_t>))
          .refuse_unknown_fields();
  return reader;
}

// The literal pieces of a template's file name between its placeholders.
std::vector<std::string> template_pieces(std::string_view name) {
  std::vector<std::string> pieces(1);
  std::size_t i = 0;
  while (i < name.size()) {
    if (name.substr(i, 3) == "{n}") {
      pieces.emplace_back();
      i += 3;
    } else if (name.substr(i, 9) == "{verdict}") {
      pieces.emplace_back();
      i += 9;
    } else {
      pieces.back() += name[i++];
    }
  }
  return pieces;
}

bool has_placeholder(std::string_view text) {
  return text.find("{n}") != std::string_view::npos ||
         text.find("{verdict}") != std::string_view::npos;
}

// The gaps of a name that matches the pieces of a template part, or none when it does not match.
std::optional<std::vector<std::string_view>> template_gaps(const std::vector<std::string>& pieces,
                                                           std::string_view name) {
  if (pieces.size() < 2) return std::nullopt;  // no placeholder: nothing matches
  if (name.substr(0, pieces.front().size()) != pieces.front()) return std::nullopt;
  std::size_t at = pieces.front().size();
  std::vector<std::string_view> gaps;
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t found = name.find(pieces[i], at);
    if (found == std::string_view::npos) return std::nullopt;
    gaps.push_back(name.substr(at, found - at));
    at = found + pieces[i].size();
  }
  const std::string& last = pieces.back();
  if (name.size() < at + last.size() || name.substr(name.size() - last.size()) != last) {
    return std::nullopt;
  }
  gaps.push_back(name.substr(at, name.size() - last.size() - at));
  return gaps;
}

std::optional<std::uint64_t> first_number(const std::vector<std::string>& gaps) {
  for (const std::string& gap : gaps) {
    if (std::optional<std::uint64_t> n = parse_unsigned_decimal(gap)) return n;
  }
  return std::nullopt;
}

struct Numbered {
  fs::path path;
  std::uint64_t number;
};

// Collects the files below `folder` that match the template parts from `part` on. Every part
// but the last names a folder: one without placeholders is entered as written, one with them is
// matched against the folder's subfolders. The last part is matched against the names of the
// files there. `gaps` are those of the folders matched so far, in order.
void collect_numbered(const fs::path& folder, const std::vector<std::string>& parts,
                      std::size_t part, std::vector<std::string>& gaps,
                      std::vector<Numbered>& out) {
  const bool last = part + 1 == parts.size();
  if (!last && !has_placeholder(parts[part])) {
    collect_numbered(folder / utf8_path(parts[part]), parts, part + 1, gaps, out);
    return;
  }
  const std::vector<std::string> pieces = template_pieces(parts[part]);
  std::error_code error;
  os::FolderIterator it(folder, error);
  if (error) return;
  for (; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    std::error_code kind_error;
    const bool is_folder = it->is_directory(kind_error);
    if (kind_error || is_folder != !last) continue;
    const std::string name = utf8_lossy(path_utf8(it->path().filename()));
    std::optional<std::vector<std::string_view>> found;
    if (pieces.size() == 1) {
      // A literal file name below matched folders: it matches itself, with no gap.
      if (name == pieces.front()) found.emplace();
    } else {
      found = template_gaps(pieces, name);
    }
    if (!found) continue;
    const std::size_t before = gaps.size();
    for (std::string_view gap : *found) gaps.emplace_back(gap);
    if (last) {
      if (std::optional<std::uint64_t> n = first_number(gaps)) {
        out.push_back(Numbered{it->path(), *n});
      }
    } else {
      collect_numbered(it->path(), parts, part + 1, gaps, out);
    }
    gaps.resize(before);
  }
}

// This writer's files: those whose path matches the template, each with its number (the first
// gap, in path order, that reads as a whole number). The folder of the template as written is
// listed; placeholders in its folder part are matched against the subfolders there, so that
// numbering and pruning see every file the template can have written.
std::vector<Numbered> numbered_files(const std::string& path_template) {
  std::vector<Numbered> out;
  if (!has_placeholder(path_template)) return out;  // nothing matches a fixed name
  const fs::path whole(utf8_path(path_template));
  std::vector<std::string> parts;
  for (const fs::path& part : whole.relative_path()) parts.push_back(path_utf8(part));
  if (parts.empty()) return out;
  // The folder as written up to its first part with a placeholder.
  fs::path folder = whole.root_path();
  std::size_t first = 0;
  while (first + 1 < parts.size() && !has_placeholder(parts[first]))
    folder /= utf8_path(parts[first++]);
  if (folder.empty()) folder = ".";
  std::vector<std::string> gaps;
  collect_numbered(folder, parts, first, gaps, out);
  return out;
}

// The template with `{n}` and `{verdict}` filled in.
std::string formed_name(const std::string& path_template, std::uint64_t number,
                        const std::string& word) {
  std::string formed = path_template;
  const std::string digits = std::to_string(number);
  for (std::size_t at = formed.find("{n}"); at != std::string::npos;
       at = formed.find("{n}", at + digits.size())) {
    formed.replace(at, 3, digits);
  }
  for (std::size_t at = formed.find("{verdict}"); at != std::string::npos;
       at = formed.find("{verdict}", at + word.size())) {
    formed.replace(at, 9, word);
  }
  return formed;
}

}  // namespace

std::optional<std::uint64_t> audit_name_number(std::string_view template_name,
                                               std::string_view name) {
  std::optional<std::vector<std::string_view>> gaps =
      template_gaps(template_pieces(template_name), name);
  if (!gaps) return std::nullopt;
  for (std::string_view gap : *gaps) {
    if (std::optional<std::uint64_t> n = parse_unsigned_decimal(gap)) return n;
  }
  return std::nullopt;
}

Status ImageWriterNode::bind(const NodeContext& context) {
  state_ = context.state;
  return ok();
}

Result<WriterParams> read_image_writer_params(const toml::Value& params) {
  return read_node_params("image_writer", params, writer_params_reader());
}

Result<NodePorts> ImageWriterNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(WriterParams settings,
                    read_image_writer_params(params_without_inputs(params, {"image", "verdict"})));
  const bool numbered = settings.path.find("{n}") != std::string::npos;
  const std::optional<KeepWhen> when = keep_when_named(settings.when);
  if (when == KeepWhen::always) {
    if (!numbered) {
      return Error(
          "when = \"always\" with a fixed path would overwrite the same file every frame, so only "
          "the last one would survive -- which is the opposite of an audit trail. Put `{n}` in "
          "the path.");
    }
  } else if (!when || when == KeepWhen::warn) {
    return Error("when = \"" + settings.when +
                 "\" is not a condition; write \"not_pass\" (the default: anything that is not a "
                 "good part, which is what an audit trail wants), \"fail\", \"always\" or "
                 "\"never\".");
  }
  if (settings.keep) {
    if (*settings.keep == 0) {
      return Error(
          "keep = 0 would delete every image the moment it was written, which is what `when = "
          "\"never\"` says without writing anything first. Write a positive number, or `when = "
          "\"never\"`.");
    }
    if (!numbered) {
      return Error(
          "`keep` needs `{n}` in the path: without it this writer produces one file, which it "
          "overwrites, so there is nothing to retain.");
    }
  }
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports({input_port("image", ValueType::of(ValueTypeKind::Image)),
                        input_port("verdict", ValueType::of(ValueTypeKind::Status), false)},
                       {output_port("path", ValueType::of(ValueTypeKind::String))}));
  path_ = std::move(settings.path);
  when_ = *when;
  keep_ = settings.keep;
  return ports;
}

Result<NodeAnswer> ImageWriterNode::run(const NodeInputs& inputs) {
  if (!path_) return Error("image_writer was not configured");
  const Value image_value = input_value(inputs, "image");
  const Image* image = value_get_if<Image>(&image_value.variant());
  if (image == nullptr) return Error("image_writer's `image` input was not an image");
  const Value verdict_value = input_value(inputs, "verdict");
  std::optional<Verdict> verdict;
  if (const Verdict* v = std::get_if<Verdict>(&verdict_value.variant())) verdict = *v;
  if (!keep_when_takes(when_, verdict)) {
    return NodeAnswer{
        {"path", absent_not_applicable("`when = \"" + std::string(keep_when_word(when_)) +
                                       "\"` did not match this frame's verdict")}};
  }
  if (state_ && !state_->accumulate) {
    return NodeAnswer{
        {"path", absent_not_applicable("this frame would have been written, and was not "
                                       "because this is a preview: only a running "
                                       "inspection keeps audit images")}};
  }
  std::uint64_t highest = last_number_;
  bool tidy_folder = !numbering_started_;
  if (!numbering_started_) {
    highest = 0;
    for (const Numbered& f : numbered_files(*path_)) highest = std::max(highest, f.number);
  }
  const Frame& frame = image->frame;
  const std::size_t needed = std::size_t{frame.width()} * frame.height() * frame.channels();
  if (frame.data().size() < needed) return Error("building the image to write");
  const std::string word(verdict ? verdict_word(*verdict) : "none");
  std::optional<std::vector<std::uint8_t>> encoded;
  std::string formed;
  // Each number is claimed by creating its file only where none exists, so that two writers on
  // one folder never share a number: a taken name moves on to the next number.
  for (;;) {
    if (highest == std::numeric_limits<std::uint64_t>::max()) {
      // One more would wrap round to 0 and go on to reuse the numbers of earlier images.
      return Error("the numbering of `" + *path_ + "` has reached " + std::to_string(highest) +
                   ", the highest number there is, so the next image would overwrite an earlier "
                   "one. Move the numbered images out of the folder.");
    }
    const std::uint64_t number = highest + 1;
    // A number is used once tried, even when its write fails.
    highest = number;
    last_number_ = number;
    numbering_started_ = true;
    formed = formed_name(*path_, number, word);
    const fs::path parent = utf8_path(formed).parent_path();
    if (!parent.empty()) {
      std::error_code error;
      os::create_directories(parent, error);
      if (error) {
        return Error(error.message(), ErrorKind::Io).context("creating " + path_utf8(parent));
      }
    }
    // Once a run: what a killed earlier run was writing when it died is thrown away.
    if (tidy_folder) remove_stale_temporaries(parent);
    tidy_folder = false;
    if (!encoded) {
      Result<std::vector<std::uint8_t>> bytes = imaging::encode_picture_for_path(
          utf8_path(formed), frame.data().first(needed), frame.width(), frame.height(),
          frame.pixel_format() == FrameFormat::Rgb8 ? imaging::PixelLayout::Rgb8
                                                    : imaging::PixelLayout::Gray8);
      if (!bytes.ok()) return std::move(bytes).error().context("writing " + formed);
      encoded = std::move(bytes).value();
    }
    const std::string_view contents(reinterpret_cast<const char*>(encoded->data()),
                                    encoded->size());
    if (path_->find("{n}") == std::string::npos) {
      // A fixed name is replaced whole each time.
      Status saved = write_file_atomic(utf8_path(formed), contents);
      if (!saved.ok())
        return Error(saved.error().root(), ErrorKind::Io).context("writing " + formed);
      break;
    }
    Result<bool> claimed = create_file_exclusive(utf8_path(formed), contents);
    if (!claimed.ok()) {
      return Error(claimed.error().root(), ErrorKind::Io).context("writing " + formed);
    }
    if (*claimed) break;
  }
  if (keep_) {
    std::vector<Numbered> files = numbered_files(*path_);
    if (files.size() > *keep_) {
      std::stable_sort(files.begin(), files.end(),
                       [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
      for (std::size_t i = 0; i < files.size() - *keep_; ++i) {
        std::error_code error;
        os::remove(files[i].path, error);
        if (error) {
          return Error(error.message(), ErrorKind::Io)
              .context("pruning " + path_utf8(files[i].path) + " to keep " +
                       std::to_string(*keep_));
        }
      }
    }
  }
  return NodeAnswer{{"path", Value(formed)}};
}

std::unique_ptr<Node> new_image_writer_node() {
  return std::make_unique<ImageWriterNode>();
}

}  // namespace velmor::nodes
