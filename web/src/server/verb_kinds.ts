// Which verbs only read (they never mark the editor busy) and which change the inspection on
// screen (their answer redraws it).

const READ_COMMANDS = new Set([
  "graph",
  "validate",
  "describe",
  "results",
  "explain",
  "browse",
  "preview",
  "pipelines",
  "expression",
  "types",
  "assist",
  "run",
  "status",
  "docs",
]);

// The flags with which `layout` writes the sidecar; without any it only reads it.
const LAYOUT_CHANGES = ["--set", "--route", "--unroute", "--clear"];

const CAMERA_READS = new Set(["ls", "grab", "info", "scan", "trigger", "save"]);

export function isReadVerb(argv: readonly string[]): boolean {
  const [first = "", second = ""] = argv;
  const has = (word: string) => argv.includes(word);
  switch (first) {
    case "draft":
      return !has("--save") && !has("--discard");
    case "source":
      return !has("--write");
    case "layout":
      return !LAYOUT_CHANGES.some(has);
    case "camera":
      return CAMERA_READS.has(second);
    case "dataset":
      return second === "ls" || second === "show";
    case "comms":
    case "hmi":
      return true;
    case "variant":
      return second === "list";
    case "gym":
      return !(second === "use" && !has("--check"));
    case "variable":
      return has("ls");
    case "comments":
      return !has("--set");
    case "target":
    case "node":
      return second === "ls";
    default:
      return READ_COMMANDS.has(first);
  }
}

const HMI_CHANGES = new Set(["new", "add", "rm", "move", "set", "unset", "delete"]);

export function changesInspection(argv: readonly string[]): boolean {
  const [first = "", second = "", third = ""] = argv;
  const has = (word: string) => argv.includes(word);
  if (first === "hmi" && HMI_CHANGES.has(second)) return true;
  if (first === "hmi" && second === "logo" && (third === "set" || third === "rm")) return true;
  if (first === "layout" && LAYOUT_CHANGES.some(has)) return true;
  if (has("--draft") && has("--write")) return true;
  // Saving the working copy changes what the saved files say; discarding it, what it holds.
  if (first === "draft" && (has("--save") || has("--discard"))) return true;
  return first === "gym" && second === "region" && has("--draft");
}
