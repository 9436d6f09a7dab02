/*
 * Answers one preview request, either from a picture that a run kept or by running the pipeline
 * for one frame. The words are parsed first, and the presence of a kept name alone picks the
 * branch. The run branch opens the machine context, loads the pipeline, runs it whole or up to the
 * asked node, writes the run record and then chooses one value to show. That value ends as a PNG
 * file, as JSON together with the pictures of the run, or as a line of text when there is no
 * picture. Errors return early through the macros, so each step can rely on the ones before it.
 */
#include "cli/run/preview_command.hpp"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/run/kept_pictures.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/overlay.hpp"
#include "cli/run/pictures.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/run/run_record_json.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/crop_arg.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "os/file_system.hpp"
#include "pipeline/pipeline.hpp"
#include "records/run_record.hpp"
#include "value/value.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The limits are not symmetric: a width below the minimum is an error, while one above the maximum
// is lowered to it, so 12 fails and 5000 becomes 2048.
constexpr std::uint32_t kMinWidth = 16;
constexpr std::uint32_t kMaxWidth = 2048;

// Decimal digits with one optional leading `+`, at most 2^32 - 1.
std::optional<std::uint32_t> read_width(std::string_view text) {
  // The plus sign is removed by hand because from_chars does not accept one. Only one is taken, so
  // `+640` gives 640 and `++640` fails the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // After the digit test, what remains to catch here is overflow: 4294967296 is one too many for
  // 32 bits and gives no value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string json_line(const nlohmann::json& value) {
  return json_text(value) + "\n";
}

// Expects `words.kept` to be set, since it is dereferenced unchecked; the command function tests
// it before coming here.
Result<int> kept_form(const PreviewWords& words) {
  VELMOR_CHECK(reject_extra_args(words.positionals));
  VELMOR_TRY_ASSIGN(const KeptPicture kept, read_kept_picture(*words.kept, words.crop));
  // The crop was already handed over when the kept picture was read, so none is passed here.
  // Passing it again would cut the picture twice.
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(kept.picture, words.width, std::nullopt));
  if (words.json) {
    // A zero width counts as 1 to keep the division defined. The scale never exceeds 1: an area
    // 4000 wide previewed at 1000 gives 0.25, and one 500 wide gives 500 / 500 = 1.
    const std::uint32_t wide = kept.area.width == 0 ? 1 : kept.area.width;
    const double scale =
        static_cast<double>(std::min(wide, words.width)) / static_cast<double>(wide);
    const nlohmann::json object = {{"height", kept.area.height},
                                   {"png", "data:image/png;base64," + base64_encode(png)},
                                   {"scale", scale},
                                   {"width", kept.area.width},
                                   {"x", kept.area.x},
                                   {"y", kept.area.y}};
    print_stdout(json_line(object));
    return 0;
  }
  const std::string path = words.output.value_or("out/preview-kept.png");
  VELMOR_CHECK(write_preview_png(path, png));
  print_stdout(path + "\n");
  return 0;
}

// The first output of image type the node declares, in declaration order.
const PortDecl* first_image_port(const Pipeline& pipeline, std::string_view id) {
  const std::optional<std::size_t> index = node_index(pipeline, id);
  // An unknown node gives null just like a node without image outputs, so the caller cannot tell
  // the two apart.
  if (!index) return nullptr;
  for (const PortDecl& port : pipeline.graph.nodes[*index].outputs) {
    if (port.port_type.kind == ValueTypeKind::Image) return &port;
  }
  return nullptr;
}

// Looks at the values the run produced, not at the declared ports, so a declared image output that
// came out absent does not count.
bool holds_picture(const NodeResult& node) {
  for (const NamedValue& output : node.outputs) {
    if (output.value.kind() == ValueKind::Image) return true;
  }
  return false;
}

// The node's run status and every output, or its record with the pictures of the frame.
void print_node_report(const NodeResult& node, const RunRecord& record, RunPictures pictures,
                       bool json) {
  const NodeRecord* recorded = run_record_node(record, node.id);
  // JSON needs the node's entry in the run record. Without one the text form below is printed even
  // when JSON was asked for, with the status taken from the result itself.
  if (json && recorded != nullptr) {
    nlohmann::json object = node_record_json(*recorded);
    object["nodes"] = std::move(pictures.nodes);
    object["frames"] = std::move(pictures.frames);
    print_stdout(json_line(object));
    return;
  }
  std::string text =
      node.id + "\t" +
      (recorded ? recorded->run_status : std::string(run_status_word(node.run_status))) + "\n";
  for (const NamedValue& output : node.outputs) {
    text += "    " + output.name + " = " + value_display(output.value) + "\n";
  }
  print_stdout(text);
}

Result<int> run_form(const PreviewWords& words) {
  const std::vector<std::string>& positionals = words.positionals;
  if (positionals.empty()) return usage_error_str("preview needs <pipeline> [<node>[.<port>]]");
  // At most two positionals are accepted, the pipeline and the target.
  VELMOR_CHECK(reject_extra_args_from(positionals, 2));
  // Checked before anything is opened or run, so a contradictory request costs no frame. It also
  // means that the JSON branches below never have a crop to apply.
  if (words.crop && words.json) {
    return usage_error(
        "`--crop` cuts one picture out of one frame, and `--json` answers with every frame the "
        "run produced. Ask for the one: `preview <pipeline> <node> --crop x,y,w,h -o <file>`.");
  }
  const std::optional<std::string> target =
      positionals.size() > 1 ? std::optional<std::string>(positionals[1]) : std::nullopt;

  RunOptions options;
  VELMOR_TRY_ASSIGN(options.pipeline, pipeline_arg(positionals[0]));
  options.json = words.json;
  options.accumulate = false;
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  // A preview keeps nothing of the run but its record: the store is never saved and folder
  // sources are not moved on.
  if (context.state) context.state->path.reset();
  VELMOR_CHECK(attach_remote_cameras(context, words.cameras_on));
  attach_folder_positions(context, options.pipeline, true);
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  VELMOR_TRY_ASSIGN(const DeclaredParams declared,
                    collect_declared_params(options.pipeline, registry));
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    load_for_run_with_registry(options, context, registry, declared.text));
  const std::vector<WorkingPicture>& working = declared.reopened;

  // `blur` asks for a whole node and `blur.out` for one port; both give the node part `blur`. The
  // distinction matters below, where only a whole node may be answered with a report instead of a
  // picture.
  const bool whole_node = target && target->find('.') == std::string::npos;
  const std::string node_part = target ? target->substr(0, target->find('.')) : std::string();
  VELMOR_TRY_ASSIGN(
      const FrameResult frame,
      with_fixed_context(target ? run_frame_until(pipeline, node_part) : run_frame(pipeline),
                         "running pipeline"));

  const RunRecord record =
      run_record_mark_author(last_run_record(options.pipeline, frame, pipeline.active_variant));
  (void)run_record_write(record, last_run_path(options.pipeline));

  // Every picture gets the same width here, whatever its name, so the width rule leaves none out.
  const PictureWidth at_width = [&](std::string_view, std::optional<std::string_view>) {
    return std::optional<std::uint32_t>(words.width);
  };
  const KeepPicture keep = keep_pictures_of(options.pipeline);

  std::optional<PreviewPicture> chosen;
  const NodeResult* asked = whole_node ? frame_result_node(frame, node_part) : nullptr;
  if (asked != nullptr) {
    const PortDecl* port = first_image_port(pipeline, node_part);
    if (port != nullptr) {
      Value value = node_result_output(*asked, port->name);
      // Only an absent value is chosen at this point, so that the reason the node gave no picture
      // is what gets reported. A present image is left to the general choice further down.
      if (value.is_absent())
        chosen = PreviewPicture{std::move(value), node_part, port->name, node_part};
    }
    // The report is for nodes with nothing to look at: no absent image output, no image among the
    // outputs and no picture they are shown on. If any of these holds, the request goes on to the
    // picture path.
    if (!chosen && !holds_picture(*asked) &&
        !picture_shown_by_node(pipeline, frame, working, node_part)) {
      print_node_report(*asked, record,
                        run_pictures_json(pipeline, frame, working, at_width, overlay_hooks()),
                        words.json);
      return 0;
    }
  }
  if (!chosen) {
    VELMOR_TRY_ASSIGN(chosen, preview_picture_of(pipeline, frame, working, target));
  }
  const std::string key = chosen->node + "." + chosen->port;

  // An absent value is an answer, not a failure: the reason is printed and the command returns 0.
  // In JSON the reason stands under `no_picture`, and the node's other pictures are still
  // delivered.
  if (chosen->value.is_absent()) {
    const std::string why = recorded_value_text(chosen->value);
    if (!words.json) {
      print_stdout(key + "\t" + why + "\n");
      return 0;
    }
    RunPictures pictures = run_pictures_json(pipeline, frame, working, at_width, overlay_hooks());
    frame_picture_json(keep, frame, pictures.nodes, std::nullopt, pictures.frames);
    const nlohmann::json object = {{"frames", std::move(pictures.frames)},
                                   {"no_picture", why},
                                   {"node", chosen->node},
                                   {"nodes", std::move(pictures.nodes)},
                                   {"port", chosen->port}};
    print_stdout(json_line(object));
    return 0;
  }
  // A named port can hold a value of another kind, such as a number, and that is an error, unlike
  // the absent value handled above.
  const Image* image = value_get_if<Image>(&chosen->value.variant());
  if (image == nullptr) {
    return Error("`" + key + "` produced " + value_display(chosen->value) +
                 ", which is not an image. A preview needs a port of type image.");
  }
  if (words.json) {
    RunPictures pictures = run_pictures_json(pipeline, frame, working, at_width, overlay_hooks());
    // The run's map holds only shown, working and highlight pictures, so the chosen one may be
    // missing and is added here. A failed encoding ends the command, whereas inside the map it
    // merely drops the entry.
    if (!pictures.frames.contains(key)) {
      VELMOR_TRY_ASSIGN(pictures.frames[key], imaging::preview_to_json(*image, words.width));
    }
    // The key goes along as the extra name because no node object need mention the chosen picture,
    // and it would then get no kept copy.
    frame_picture_json(keep, frame, pictures.nodes, key, pictures.frames);
    const nlohmann::json object = {{"frame", key},
                                   {"frames", std::move(pictures.frames)},
                                   {"node", chosen->node},
                                   {"nodes", std::move(pictures.nodes)},
                                   {"overlay_of", chosen->named},
                                   {"port", chosen->port}};
    print_stdout(json_line(object));
    return 0;
  }
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(*image, words.width, words.crop));
  const std::string path =
      words.output.value_or("out/preview-" + chosen->node + "-" + chosen->port + ".png");
  VELMOR_CHECK(write_preview_png(path, png));
  print_stdout(path + "\n");
  return 0;
}

}  // namespace

Result<PreviewWords> read_preview_words(std::vector<std::string> words) {
  PreviewWords out;
  VELMOR_TRY_ASSIGN(auto taken, take_cameras_on_flag(std::move(words)));
  out.cameras_on = std::move(taken.first);
  std::vector<std::string> rest = std::move(taken.second);
  // The camera and JSON flags are taken out before the loop, which therefore sees only options
  // with a value and positionals.
  out.json = take_json_flag(rest);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    // Guards each `++i` below: an option that is the last word has no value to read. When an
    // option is repeated, the later value replaces the earlier one.
    const bool last = i + 1 >= rest.size();
    if (word == "-o") {
      if (last) return usage_error_str("-o needs a path");
      out.output = rest[++i];
    } else if (word == "--crop") {
      if (last) return usage_error_str("--crop needs x,y,width,height");
      VELMOR_TRY_ASSIGN(out.crop, parse_crop(rest[++i]));
    } else if (word == "--kept") {
      if (last) return usage_error_str("--kept needs the name a run gave");
      out.kept = rest[++i];
    } else if (word == "--width") {
      if (last) return usage_error_str("--width needs a number");
      const std::string& text = rest[++i];
      const std::optional<std::uint32_t> width = read_width(text);
      if (!width) return usage_error("`" + text + "` is not a width in pixels");
      if (*width < kMinWidth) return Error("a preview narrower than 16 px is not a preview");
      out.width = std::min(*width, kMaxWidth);
    } else {
      // Positionals are only collected here. How many are allowed depends on the form, so each
      // form checks that itself.
      out.positionals.push_back(word);
    }
  }
  return out;
}

Status write_preview_png(const std::string& path, const std::vector<std::uint8_t>& png) {
  const fs::path file(utf8_path(path));
  // A bare name such as `a.png` has no parent path, and there is no folder to create. For
  // `out/a.png` the folder `out` is created first, so that the write does not fail for want of it.
  if (file.has_parent_path()) {
    std::error_code error;
    os::create_directories(file.parent_path(), error);
    if (error) {
      return Error(error.message(), ErrorKind::Io)
          .context("creating " + path_utf8(file.parent_path()));
    }
  }
  return write_file(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

Result<int> preview_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const PreviewWords scanned, read_preview_words(std::move(words)));
  // A kept name wins over the run form: no pipeline is loaded, and any positional given with it is
  // rejected there.
  if (scanned.kept) return kept_form(scanned);
  return run_form(scanned);
}

}  // namespace velmor::cli
