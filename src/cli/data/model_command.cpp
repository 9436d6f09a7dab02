/*
 * Answers three requests about model files: the SHA-256 of a file, the facts of a CNN model, and a
 * new model cut out of a picture that a pipeline produces. The first two read the named file and
 * print. The cut is the long path: its words and region are checked first, so a typing error costs
 * no run, then the pipeline runs one frame up to the chosen node, and the picture on the chosen
 * port goes to the imaging code together with the output paths.
 */
#include "cli/data/model_command.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "geometry/region_parse.hpp"
#include "imaging/model_cut.hpp"
#include "nodes/cnn/cnn_model.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Once `read_cut_words` succeeds, `pipeline`, `from`, `region` and `output` are set and `from`
// holds a dot, so `cut_command` uses them without testing again. `mask` may still be empty.
struct CutWords {
  std::optional<std::string> pipeline;
  std::optional<std::string> from;
  std::optional<std::string> region;
  std::optional<std::string> output;
  std::optional<std::string> mask;
  bool json = false;
};

Result<CutWords> read_cut_words(std::vector<std::string> words) {
  CutWords out;
  out.json = take_json_flag(words);
  const std::pair<std::string_view, std::string_view> value_options[] = {
      {"--from", "--from needs <node>.<port>"},
      {"--region", "--region needs a region"},
      {"-o", "-o needs a path"},
      {"--mask", "--mask needs a path"},
  };
  // Runs parallel to `value_options`: the same index names the option and the place for its value,
  // so an option added to one must be added to the other at the same position.
  std::optional<std::string>* slots[] = {&out.from, &out.region, &out.output, &out.mask};
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool taken = false;
    for (std::size_t o = 0; o < std::size(value_options); ++o) {
      if (words[i] != value_options[o].first) continue;
      if (i + 1 >= words.size()) return usage_error_str(value_options[o].second);
      *slots[o] = words[++i];
      taken = true;
    }
    if (!taken && !out.pipeline) out.pipeline = words[i];
  }
  if (!out.pipeline) {
    return usage_error_str(
        "model cut needs <pipeline> --from <node>.<port> --region <toml> -o <file>");
  }
  // The dot is required here because `cut_command` splits at it without another test; with no dot,
  // the position plus one would wrap to 0 and the whole word would be taken as the port.
  if (!out.from || out.from->find('.') == std::string::npos) {
    return usage_error_str(
        "model cut needs `--from <node>.<port>`: the picture to cut out of. A preview says which "
        "frame a node is showing.");
  }
  if (!out.region) {
    return usage_error_str(
        "model cut needs `--region`: the area to cut, as a region. A box with shapes taken out of "
        "it makes a model with don't-care areas.");
  }
  if (!out.output) return usage_error_str("model cut needs `-o <file>`: where to write the model");
  return out;
}

// A bare value is not a TOML document, so the word is put behind a key and read back under it.
// Text that is not TOML, a missing value and a value that is no region all become usage errors
// with the same opening.
Result<Region> read_region_word(const std::string& word) {
  Result<toml::Value> document = toml::parse_value("region = " + word);
  if (!document.ok()) return usage_error("--region is not a region: " + document.error().message());
  const toml::Value* item = document->as_table().find("region");
  if (item == nullptr) return usage_error_str("--region is not a region: it holds no value");
  Result<Region> region = region_parse(*item);
  if (!region.ok()) return usage_error("--region is not a region: " + region.error().text());
  return region;
}

// The frame run up to the node, loaded as a preview loads it, without remote cameras.
Result<Image> picture_to_cut(const std::string& pipeline_word, const fs::path& pipeline_file,
                             const std::string& node, const std::string& port, bool json) {
  RunOptions options;
  options.pipeline = pipeline_file;
  options.json = json;
  options.accumulate = false;
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  // The state may be absent, hence the test. When there is one, it stays in the context and just
  // its path is dropped.
  if (context.state) context.state->path.reset();
  attach_folder_positions(context, options.pipeline, true);
  // The order is fixed by what each step needs: the registry is used to collect the declared
  // parameters, and loading the pipeline takes both.
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  VELMOR_TRY_ASSIGN(const DeclaredParams declared,
                    collect_declared_params(options.pipeline, registry));
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    load_for_run_with_registry(options, context, registry, declared.text));
  VELMOR_TRY_ASSIGN(const FrameResult frame,
                    with_fixed_context(run_frame_until(pipeline, node), "running pipeline"));
  const NodeResult* result = frame_result_node(frame, node);
  // A node without a result becomes an empty value, so that case and an output of another kind end
  // in the same message below.
  const Value value = result ? node_result_output(*result, port) : Value();
  // Points into `value`, a local of this function, so the picture is returned as a copy and not by
  // reference.
  const Image* picture = value_get_if<Image>(&value.variant());
  if (picture == nullptr) {
    return Error(
        "`" + node + "." + port +
        "` produced no picture, so there is nothing to cut a model out of. `velmor graph " +
        pipeline_word + "` lists the nodes and what each one puts out.");
  }
  return *picture;
}

Result<int> cut_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const CutWords cut, read_cut_words(std::move(words)));
  VELMOR_TRY_ASSIGN(const Region region, read_region_word(*cut.region));
  VELMOR_TRY_ASSIGN(const fs::path pipeline_file, pipeline_arg(*cut.pipeline));
  // Splits at the first dot: `camera.image` gives node `camera` and port `image`, and any further
  // dot would belong to the port.
  const std::size_t dot = cut.from->find('.');
  const std::string node = cut.from->substr(0, dot);
  const std::string port = cut.from->substr(dot + 1);
  VELMOR_TRY_ASSIGN(const Image picture,
                    picture_to_cut(*cut.pipeline, pipeline_file, node, port, cut.json));

  const fs::path folder = pipeline_folder(pipeline_file);
  // Output paths are read against the pipeline's folder, not the working directory: for a pipeline
  // in `/lines/a`, `-o models/pin.png` means `/lines/a/models/pin.png`. The same folder is used
  // again when the paths are printed.
  const fs::path model_path = resolve_path(folder, utf8_path(*cut.output));
  std::optional<fs::path> mask_path;
  if (cut.mask) mask_path = resolve_path(folder, utf8_path(*cut.mask));
  VELMOR_TRY_ASSIGN(const imaging::ModelCut made,
                    imaging::model_cut(picture, region, model_path, mask_path));

  const std::string model_text = forward_slashes(folder, made.model);
  // Widened before the multiplication, because a product of two 32-bit sides can overflow: 70000 x
  // 70000 is 4,900,000,000, more than 32 bits hold.
  const std::uint64_t area = std::uint64_t{made.width} * made.height;
  if (cut.json) {
    nlohmann::json object = {{"from", *cut.from},
                             {"height", made.height},
                             {"matched", made.inside},
                             {"model", model_text},
                             {"width", made.width}};
    // The key is left out when no mask was made, so a program reading this has to test for it;
    // `matched` is there either way.
    if (made.mask) object["mask"] = forward_slashes(folder, *made.mask);
    print_stdout(json_text(object) + "\n");
    return 0;
  }
  std::string text = "model\t" + model_text + "\t" + std::to_string(made.width) + "x" +
                     std::to_string(made.height) + " px\n";
  // The cut's result decides here, not the `--mask` word. A 40x30 box with 900 pixels inside the
  // region reads `900 of 1200 px matched`.
  if (made.mask) {
    text += "mask\t" + forward_slashes(folder, *made.mask) + "\t" + std::to_string(made.inside) +
            " of " + std::to_string(area) + " px matched\n";
  } else {
    text += "mask\tnone\tthe whole box is matched\n";
  }
  print_stdout(text);
  return 0;
}

// The file word of `hash` and `info`.
Result<std::string> file_word(std::vector<std::string> words, std::string_view form) {
  if (words.empty()) return usage_error("model " + std::string(form) + " needs <file>");
  std::string file = words.front();
  // The file is taken off first, so whatever is left is an extra word and is refused.
  words.erase(words.begin());
  VELMOR_CHECK(reject_extra_args(std::move(words)));
  return file;
}

}  // namespace

// Gives one line per fact, the name and the value parted by a tab. Text is shown without quotes, a
// list of texts is joined, so `["ok", "scratch"]` becomes `ok, scratch`, and other kinds are
// written as inline TOML.
std::string model_facts_text(const std::vector<NodeFact>& facts) {
  std::string out;
  for (const NodeFact& fact : facts) {
    std::string value;
    if (fact.value.is_string()) {
      value = fact.value.as_string();
    } else if (fact.value.is_array()) {
      for (const toml::Value& item : fact.value.as_array()) {
        if (!item.is_string()) continue;
        // Tests the text gathered so far rather than the index, so a skipped first item leaves no
        // comma at the front.
        if (!value.empty()) value += ", ";
        value += item.as_string();
      }
    } else {
      value = toml_inline_text(fact.value);
    }
    out += fact.name + "\t" + value + "\n";
  }
  return out;
}

Result<int> model_command(std::vector<std::string> words) {
  // A copy, because the front word is erased below while `form` is still needed. No words at all
  // gives an empty form, which the next test refuses, so the erase has a word to remove.
  const std::string form = words.empty() ? std::string() : words.front();
  if (form != "hash" && form != "info" && form != "cut") {
    return usage_error_str(
        "model needs `hash <file>`, `info <file>` or `cut <pipeline> --from <node>.<port>`");
  }
  words.erase(words.begin());
  if (form == "cut") return cut_command(std::move(words));
  VELMOR_TRY_ASSIGN(const std::string file, file_word(std::move(words), form));
  if (form == "hash") {
    VELMOR_TRY_ASSIGN(const std::string digest, file_sha256(utf8_path(file)));
    // The digest stands alone on its line, without the file name, so a script can use the output
    // as it is.
    print_stdout(digest + "\n");
    return 0;
  }
  VELMOR_TRY_ASSIGN(const std::vector<NodeFact> facts, nodes::read_cnn_model_facts(file));
  print_stdout(model_facts_text(facts));
  return 0;
}

}  // namespace velmor::cli
