// Keys every file editor of the page shares: Ctrl+S (or Cmd+S) saves, Ctrl+B (or Cmd+B) builds.
import type { KeyboardEvent } from "react";

export function pageKey(event: KeyboardEvent, actions: { save(): void; build?(): void }): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  const act = key === "s" ? actions.save : key === "b" ? actions.build : undefined;
  if (!act) return false;
  event.preventDefault();
  // The shell's own Ctrl+S only saves once it knows of a change; this one first writes the draft.
  event.stopPropagation();
  act();
  return true;
}
