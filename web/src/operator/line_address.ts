// What the line's screen page reads from its address: the inspection (`.` when not given) and
// the screen's name, which must be a plain name before it is handed to any command.

export interface LineAddress {
  pipeline: string;
  view: string;
}

export function lineAddress(search: string): LineAddress {
  const query = new URLSearchParams(search);
  return { pipeline: query.get("pipeline") || ".", view: query.get("view") ?? "" };
}

// Why `view` cannot name a screen, or undefined when it can: a name never holds a path.
export function refusedViewName(view: string): string | undefined {
  if (view.includes("/") || view.includes("\\") || view.includes("..")) {
    return `\`${view}\` cannot name a screen: a screen's name holds no /, \\ or "..".`;
  }
  return undefined;
}

export function noScreenSentence(pipeline: string): string {
  return `${pipeline} has no screen for the line yet.`;
}

// The first screen `hmi ls` lists, or undefined when there is none.
export function firstScreen(listed: unknown): string | undefined {
  if (!Array.isArray(listed)) return undefined;
  const first = listed.find((line) => line !== null && typeof line === "object" && typeof line.name === "string");
  return first ? (first.name as string) : undefined;
}
