/*
 * Defines the settings and kinds of screen elements as constant data and looks them up. Setting
 * declarations are gathered into one array per kind, and each row of the kind table views its
 * array and, when the kind binds to a port, points at a predicate over value types. Lookups hand
 * out spans and pointers into this static data, so callers own nothing and results stay valid for
 * the whole run. The word functions turn the table's enum fields into the text they are published
 * with.
 */
#include "screens/element_kinds.hpp"

#include <array>

namespace velmor::screens {

namespace {

// --- What each port kind can show ---

bool accepts_status(const ValueType& type) {
  // Only the exact kind Status passes: RunStatus and a manifest's Enum are refused here, though
  // accepts_value takes both.
  return type.kind == ValueTypeKind::Status;
}

// An allow-list: a kind added to ValueTypeKind is refused through the default branch until it is
// listed here. Image is refused this way.
bool accepts_value(const ValueType& type) {
  switch (type.kind) {
    case ValueTypeKind::Bool:
    case ValueTypeKind::Int:
    case ValueTypeKind::F32:
    case ValueTypeKind::String:
    case ValueTypeKind::Point:
    case ValueTypeKind::Status:
    case ValueTypeKind::RunStatus:
    case ValueTypeKind::Enum:  // a domain status a manifest declares
      return true;
    default:
      return false;
  }
}

// F32 passes as well as Int, so a count carried by a floating-point port can be bound.
bool accepts_count(const ValueType& type) {
  return type.kind == ValueTypeKind::Int || type.kind == ValueTypeKind::F32;
}

bool accepts_image(const ValueType& type) {
  return type.kind == ValueTypeKind::Image;
}

// --- The settings; a key shared by several kinds is one declaration ---

constexpr std::array<std::string_view, 3> kSizeOptions{"small", "large", "huge"};
// SettingDecl::options is a span that owns nothing, so the option arrays need static storage,
// which namespace scope gives them.
constexpr std::array<std::string_view, 2> kFitOptions{"contain", "cover"};

// The default is one TOML inline table holding a word for each of the four answers, written as a
// raw string so that its inner quotes need no escaping.
constexpr SettingDecl kStates{
    .key = "states",
    .type = SettingType::states,
    .default_text = R"({ pass = "PASS", warn = "CHECK", fail = "FAIL", none = "NOT CHECKED" })",
    .about =
        "What it says for each of the four answers. All four, or it does not validate: a "
        "light with no word for none is a green tick over a part nobody inspected."};
// Has no default_text, which by the rule of SettingDecl means there is no default to fall back on.
constexpr SettingDecl kDiagnosis{
    .key = "diagnosis",
    .type = SettingType::diagnosis,
    .about =
        "Which list to show under a fail (what failed) and under a none (what could not be "
        "judged)."};
constexpr SettingDecl kLabel{.key = "label",
                             .type = SettingType::text,
                             .about = "The words above it. Empty shows the binding."};
// The default is bare `2`, a TOML integer; with quotes inside the text it would be a TOML string
// and no longer match int_.
constexpr SettingDecl kDecimals{.key = "decimals",
                                .type = SettingType::int_,
                                .min = 0,
                                .max = 6,
                                .default_text = "2",
                                .about = "Digits after the point."};
constexpr SettingDecl kUnits{.key = "units",
                             .type = SettingType::bool_,
                             .default_text = "true",
                             .about =
                                 "Show the number's unit beside it, such as mm once the "
                                 "camera is calibrated or px before."};
// The inner quotes belong to the default: the text is read as TOML, where a string must be quoted.
// The default has to stay one of kSizeOptions.
constexpr SettingDecl kSize{.key = "size",
                            .type = SettingType::choice,
                            .options = kSizeOptions,
                            .default_text = R"("large")",
                            .about = "How big the text is, against the screen it is shown on."};
// The range runs from 1 ms to 600000 ms, which is ten minutes. Leaving it without a default keeps
// "no budget" distinct from any number in the range.
constexpr SettingDecl kBudgetMs{.key = "budget_ms",
                                .type = SettingType::int_,
                                .min = 1,
                                .max = 600000,
                                .about =
                                    "The most the line's cycle allows, in ms. Above it the "
                                    "time shows amber. Empty: never amber."};
constexpr SettingDecl kWidth{
    .key = "width",
    .type = SettingType::int_,
    .min = 64,
    .max = 2048,
    .default_text = "900",
    .about = "How wide the picture is sent, in pixels. Wider is sharper and slower."};
constexpr SettingDecl kFit{.key = "fit",
                           .type = SettingType::choice,
                           .options = kFitOptions,
                           .default_text = R"("contain")",
                           .about = "Contain shows all of it; cover fills the element and crops."};
constexpr SettingDecl kMask{.key = "mask",
                            .type = SettingType::bool_,
                            .default_text = "false",
                            .about = "Paint what a node highlighted over the picture."};
constexpr SettingDecl kAnnotation{.key = "annotation",
                                  .type = SettingType::annotation,
                                  .about = "The Annotations node whose drawing goes over it."};
constexpr SettingDecl kText{
    .key = "text", .type = SettingType::text, .default_text = R"("")", .about = "The words."};
constexpr SettingDecl kSeconds{
    .key = "seconds", .type = SettingType::bool_, .default_text = "true", .about = "Show seconds."};
// Declared as text because the only numeric setting type, int_, holds whole numbers: a hundredth
// of a range of 0 to 50 is 0.5.
constexpr SettingDecl kStep{
    .key = "step",
    .type = SettingType::text,
    .about = "How much + and - change it. Empty is a hundredth of the range."};
// Shares the key `label` with kLabel but carries its own default and description, so the two must
// not be listed in the same settings array.
constexpr SettingDecl kButtonLabel{.key = "label",
                                   .type = SettingType::text,
                                   .default_text = R"("")",
                                   .about = "The words on it."};
// The default is an action table with only a `kind`; acknowledging names no target.
constexpr SettingDecl kAction{
    .key = "action",
    .type = SettingType::action,
    .default_text = R"({ kind = "acknowledge" })",
    .about =
        "Reset a counter the pipeline lets the floor reset, switch to a product, or "
        "acknowledge what the screen shows."};

// These arrays hold copies of the declarations, in the order the settings are published. The same
// setting therefore has a different address in each kind, so compare settings by key and not by
// pointer.
constexpr std::array kVerdictLightSettings{kStates, kDiagnosis};
constexpr std::array kValueSettings{kLabel, kDecimals, kUnits, kSize};
constexpr std::array kCounterSettings{kLabel, kSize};
constexpr std::array kCycleTimeSettings{kLabel, kBudgetMs, kSize};
constexpr std::array kImageSettings{kWidth, kFit, kMask, kAnnotation};
constexpr std::array kTextSettings{kText, kSize};
constexpr std::array kClockSettings{kSeconds};
constexpr std::array kNumberSettings{kLabel, kStep};
// Used by both `select` and `recipe`; a setting added here appears on both.
constexpr std::array kLabelOnly{kLabel};
constexpr std::array kButtonSettings{kButtonLabel, kAction};

// The size is written out, so a thirteenth row does not compile until it is raised, while a
// removed row would leave a blank entry with an empty id at the end. Group and binding are
// independent: `cycle_time` reads and `recipe` writes, yet both bind nothing. Port rows must set
// `renders` and `accepts`; elsewhere `accepts` stays null and must not be called.
const std::array<ElementKind, 12> kKinds{{
    {.kind = "verdict_light",
     .label = "Verdict light",
     .group = KindGroup::read,
     .binds = Binds::port,
     .renders = "a status",
     .accepts = accepts_status,
     .w = 8,
     .h = 4,
     .settings = kVerdictLightSettings,
     .about = "The part's judgement, big enough to read from two metres."},
    {.kind = "value",
     .label = "Value",
     .group = KindGroup::read,
     .binds = Binds::port,
     .renders = "a number, a word, a yes/no, a status or a point",
     .accepts = accepts_value,
     .w = 6,
     .h = 2,
     .settings = kValueSettings,
     .about = "One reading, with its unit, and the reason when there is none."},
    {.kind = "counter",
     .label = "Counter",
     .group = KindGroup::read,
     .binds = Binds::port,
     .renders = "a whole number or a count",
     .accepts = accepts_count,
     .w = 4,
     .h = 2,
     .settings = kCounterSettings,
     .about = "A tally: parts, rejects, codes read."},
    {.kind = "cycle_time",
     .label = "Inspection time",
     .group = KindGroup::read,
     .w = 4,
     .h = 2,
     .settings = kCycleTimeSettings,
     .about = "How long the inspection took on the last part, and the slowest of the recent "
              "ones."},
    {.kind = "image",
     .label = "Picture",
     .group = KindGroup::read,
     .binds = Binds::port,
     .renders = "a picture",
     .accepts = accepts_image,
     .w = 12,
     .h = 8,
     .settings = kImageSettings,
     .about = "A camera's picture, with what the tools found drawn on it."},
    {.kind = "text",
     .label = "Text",
     .group = KindGroup::static_,
     .w = 6,
     .h = 1,
     .settings = kTextSettings,
     .about = "A title or an instruction."},
    {.kind = "logo",
     .label = "Logo",
     .group = KindGroup::static_,
     .w = 4,
     .h = 2,
     .about = "The picture in hmi/logo.svg or hmi/logo.png."},
    {.kind = "clock",
     .label = "Clock",
     .group = KindGroup::static_,
     .w = 4,
     .h = 1,
     .settings = kClockSettings,
     .about = "The time on the machine showing the screen."},
    {.kind = "number",
     .label = "Bounded number",
     .group = KindGroup::write,
     .binds = Binds::grant,
     .grant = "adjust",
     .w = 6,
     .h = 2,
     .settings = kNumberSettings,
     .about = "A setting the pipeline lets the floor adjust, within its bounds."},
    {.kind = "select",
     .label = "Choice",
     .group = KindGroup::write,
     .binds = Binds::grant,
     .grant = "select",
     .w = 6,
     .h = 2,
     .settings = kLabelOnly,
     .about = "A setting the pipeline lets the floor choose."},
    {.kind = "recipe",
     .label = "Product",
     .group = KindGroup::write,
     .w = 6,
     .h = 2,
     .settings = kLabelOnly,
     .about = "Which product is being made, from the pipeline's `[[variant]]` list."},
    {.kind = "button",
     .label = "Button",
     .group = KindGroup::write,
     .w = 4,
     .h = 2,
     .settings = kButtonSettings,
     .about = "One press, one thing the floor is allowed to do."},
}};

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator without a word.
std::string_view setting_type_word(SettingType type) {
  switch (type) {
    case SettingType::text:
      return "text";
    case SettingType::int_:
      return "int";
    case SettingType::bool_:
      return "bool";
    case SettingType::choice:
      return "choice";
    case SettingType::states:
      return "states";
    case SettingType::diagnosis:
      return "diagnosis";
    case SettingType::annotation:
      return "annotation";
    case SettingType::action:
      return "action";
  }
  // Reached only by a value outside the enumerators; the word matches the default type of
  // SettingDecl.
  return "text";
}

std::string_view kind_group_word(KindGroup group) {
  switch (group) {
    case KindGroup::read:
      return "read";
    case KindGroup::static_:
      return "static";
    case KindGroup::write:
      return "write";
  }
  // Matches the default group of ElementKind, for a value outside the enumerators.
  return "read";
}

std::string_view binds_word(Binds binds) {
  switch (binds) {
    case Binds::nothing:
      return "nothing";
    case Binds::port:
      return "port";
    case Binds::grant:
      return "grant";
  }
  // Matches the default binding of ElementKind, for a value outside the enumerators.
  return "nothing";
}

std::span<const ElementKind> element_kinds() {
  return kKinds;
}

// A linear scan is enough for twelve rows. An unknown id gives null, which the caller has to test.
const ElementKind* kind_by_id(std::string_view id) {
  for (const ElementKind& kind : kKinds) {
    // The loop variable must stay a reference: the address of a copy would dangle after the
    // return.
    if (kind.kind == id) return &kind;
  }
  return nullptr;
}

const std::string& kinds_list() {
  // Built on the first call and kept; initialization of a local static is thread-safe, so
  // concurrent first calls are fine.
  static const std::string list = [] {
    std::string joined;
    for (const ElementKind& kind : kKinds) {
      // The separator goes before each id but the first, giving `verdict_light, value, counter`
      // and so on with no trailing comma.
      if (!joined.empty()) joined += ", ";
      joined += kind.kind;
    }
    return joined;
  }();
  return list;
}

// Searches only the given kind's array, so `label` on a button finds the button's own declaration
// and on a counter the shared one. A kind without settings, such as `logo`, gives null for every
// key.
const SettingDecl* find_setting(const ElementKind& kind, std::string_view key) {
  for (const SettingDecl& decl : kind.settings) {
    if (decl.key == key) return &decl;
  }
  return nullptr;
}

}  // namespace velmor::screens
