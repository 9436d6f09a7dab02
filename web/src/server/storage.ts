// The browser's storage as the client uses it: a storage that cannot be reached (switched off,
// full, refused in a private window) reads as empty and quietly keeps nothing.

export type StorageKind = "local" | "session";

function storageOf(kind: StorageKind): Storage | undefined {
  try {
    return kind === "local" ? globalThis.localStorage : globalThis.sessionStorage;
  } catch {
    return undefined;
  }
}

// The stored text under `key`, or "" when there is none or the storage cannot be read.
export function readStored(kind: StorageKind, key: string): string {
  try {
    return storageOf(kind)?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

// Stores `value` under `key`; an empty value removes the key. Failures are ignored.
export function writeStored(kind: StorageKind, key: string, value: string): void {
  try {
    const storage = storageOf(kind);
    if (!storage) return;
    if (value === "") storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    // A storage that refuses writes keeps nothing; the page goes on with what it holds.
  }
}

export const TOKEN_KEY = "velmor-token";
export const CAMERA_ON_KEY = "velmor-camera-on";
export const TARGET_KEY = "velmor-target";
export const THEME_KEY = "velmor-theme";
