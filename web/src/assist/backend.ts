// Which coding assistant the tab talks to, kept in the browser's storage, and its names.
import { readStored, writeStored } from "../server/storage.ts";

export type Backend = "claude" | "codex" | "off";

export const BACKEND_KEY = "velmor.assistant.backend";

// The stored choice; anything but "codex" or "off" means Claude.
export function storedBackend(): Backend {
  const stored = readStored("local", BACKEND_KEY);
  return stored === "codex" || stored === "off" ? stored : "claude";
}

export function storeBackend(backend: Backend): void {
  writeStored("local", BACKEND_KEY, backend);
}

export const DEFAULT_NAMES: Record<Backend, string> = {
  claude: "Claude Code",
  codex: "Codex",
  off: "Disconnected",
};

// Who speaks in the chat.
export function speakerName(backend: Backend): string {
  return backend === "codex" ? "Codex" : "Claude";
}
