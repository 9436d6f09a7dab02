// The folder names an uploaded package is unpacked under: its own name, then "-2" up to "-50".
export const LAST_SUFFIX = 50;

export function packageFolderName(fileName: string): string {
  const base = fileName.replace(/^.*[\\/]/, "");
  const dot = base.lastIndexOf(".");
  const stem = dot > 0 ? base.slice(0, dot) : dot === 0 ? "" : base;
  return stem === "" ? "inspection" : stem;
}

export function unpackNames(name: string): string[] {
  const names = [name];
  for (let suffix = 2; suffix <= LAST_SUFFIX; suffix++) names.push(`${name}-${suffix}`);
  return names;
}

export function everyFolderTakenMessage(name: string): string {
  return `Every folder from ${name} to ${name}-${LAST_SUFFIX} already holds an inspection. Rename the package and open it again.`;
}

// Tries each name in turn while the answer says the folder already holds an inspection.
export async function unpackUnderFreeName(
  name: string,
  attempt: (folderName: string) => Promise<{ ok: boolean; message: string }>,
): Promise<{ folder?: string; message?: string }> {
  for (const candidate of unpackNames(name)) {
    const answer = await attempt(candidate);
    if (answer.ok) return { folder: candidate };
    if (!answer.message.includes("already holds")) return { message: answer.message };
  }
  return { message: everyFolderTakenMessage(name) };
}
