// The command lines a screen sends: its description, its feed, the editor's runs, and the
// changes an operator makes, each written to the screen's state file.

export function showCommand(pipeline: string, view: string): string[] {
  return ["hmi", "show", pipeline, view];
}

export function watchCommand(pipeline: string, view: string): string[] {
  return ["hmi", "watch", pipeline, "--view", view];
}

export function startCommand(pipeline: string, state: string): string[] {
  return ["run", pipeline, "--follow", "0", "--publish", "--state", state];
}

export function runOnceCommand(pipeline: string, state: string): string[] {
  return ["run", pipeline, "--json", "--publish", "--state", state];
}

export function setCommand(name: string, value: string, pipeline: string, state: string): string[] {
  return ["operator", "set", name, value, pipeline, "--state", state];
}

export function resetCommand(name: string, pipeline: string, state: string): string[] {
  return ["operator", "reset", name, pipeline, "--state", state];
}

export function variantCommand(variant: string, pipeline: string, state: string): string[] {
  return ["variant", "select", variant, pipeline, "--state", state];
}
