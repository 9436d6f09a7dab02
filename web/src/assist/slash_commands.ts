// The tab's own slash commands, which change the launch options every turn carries.

export interface LaunchOptions {
  model?: string;
  effort?: string;
  fast: boolean;
}

export const EFFORT_LEVELS = ["low", "medium", "high", "xhigh", "max"] as const;

export const OWN_COMMANDS = ["model", "effort", "fast", "clear"] as const;

export type SlashOutcome =
  // Not one of the tab's commands: the line goes to the assistant as it is.
  | { kind: "prompt" }
  // The options for the next turns, and the note that says what happened.
  | { kind: "note"; options: LaunchOptions; note: string }
  // A new conversation.
  | { kind: "clear" };

export const CLEARED_NOTE = "New conversation. The draft is as it was.";

// The command word and what follows it, for a line that begins with "/" and a word.
export function slashParts(line: string): { word: string; rest: string } | undefined {
  const match = /^\/([^\s/]+)(?:\s+([\s\S]*))?$/.exec(line.trim());
  return match ? { word: match[1]!, rest: (match[2] ?? "").trim() } : undefined;
}

function withoutModel(options: LaunchOptions): LaunchOptions {
  const rest = { ...options };
  delete rest.model;
  return rest;
}

function modelCommand(name: string, options: LaunchOptions): SlashOutcome {
  if (name === "") {
    const now = options.fast
      ? "Next turns run on Opus in fast mode."
      : options.model
        ? `Next turns run on \`${options.model}\`.`
        : "Next turns run on your account's default model.";
    return { kind: "note", options, note: `${now} Type /model and a name to change it, or /model default to go back.` };
  }
  if (name === "default") {
    return { kind: "note", options: withoutModel(options), note: "Next turns run on your account's default model." };
  }
  const off = options.fast ? ", and fast mode is off (it is Opus-only)" : "";
  return { kind: "note", options: { ...options, model: name, fast: false }, note: `Model \`${name}\` for the next turns${off}.` };
}

function effortCommand(level: string, options: LaunchOptions): SlashOutcome {
  const levels = EFFORT_LEVELS.join(", ");
  if (level === "") {
    return { kind: "note", options, note: `Effort: ${options.effort ?? "the default"}. The levels: ${levels}.` };
  }
  if (!(EFFORT_LEVELS as readonly string[]).includes(level)) {
    // The assist command would refuse every following turn with the same words.
    return { kind: "note", options, note: `\`${level}\` is not an effort level. One of: ${levels}.` };
  }
  return { kind: "note", options: { ...options, effort: level }, note: `Effort ${level} for the next turns.` };
}

function fastCommand(options: LaunchOptions): SlashOutcome {
  if (options.fast) return { kind: "note", options: { ...options, fast: false }, note: "Fast mode off for the next turns." };
  const instead = options.model ? ` (instead of \`${options.model}\`)` : "";
  return {
    kind: "note",
    options: { ...withoutModel(options), fast: true },
    note: `Fast mode on for the next turns: Opus, faster output${instead}.`,
  };
}

// What a typed line does.
export function slashCommand(line: string, options: LaunchOptions): SlashOutcome {
  const parts = slashParts(line);
  if (!parts) return { kind: "prompt" };
  switch (parts.word) {
    case "model":
      return modelCommand(parts.rest, options);
    case "effort":
      return effortCommand(parts.rest, options);
    case "fast":
      return fastCommand(options);
    case "clear":
      return { kind: "clear" };
    default:
      return { kind: "prompt" };
  }
}
