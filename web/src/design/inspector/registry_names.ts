// The names a registry offers, read once with `<registry> ls` and kept for the page's life; the
// cameras are kept per camera machine.

// The names in what `ls` printed: one a line, the part before a tab.
export function registryNames(stdout: string): string[] {
  return stdout
    .split(/\r?\n/)
    .map((line) => line.split("\t")[0].trim())
    .filter((name) => name !== "");
}

const cache = new Map<string, Promise<string[]>>();

export function cachedRegistry(registry: string, machine: string, read: () => Promise<string>): Promise<string[]> {
  const key = registry === "camera" ? `camera@${machine}` : registry;
  let held = cache.get(key);
  if (!held) {
    held = read().then(registryNames, (error: unknown) => {
      cache.delete(key);
      throw error;
    });
    cache.set(key, held);
  }
  return held;
}
