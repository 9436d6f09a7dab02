// The name a new machine is offered under: lower case, letters, digits and "_" only, starting with
// a letter or "_", and not one already taken.
export function suggestedName(proposed: string, taken: ReadonlySet<string> | readonly string[]): string {
  const used = taken instanceof Set ? taken : new Set(taken as readonly string[]);
  let name = proposed
    .toLowerCase()
    .replace(/[^a-z0-9_]+/g, "_")
    .replace(/^_+|_+$/g, "");
  if (name === "") name = "machine";
  if (!/^[a-z_]/.test(name)) name = `m_${name}`;
  if (!used.has(name)) return name;
  for (let n = 2; ; ++n) {
    const candidate = `${name}_${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

// The name proposed for a computer Velmor is installed on: "pc " and the last number of its address.
export function installProposal(address: string): string {
  const numbers = address.replace(/:\d+$/, "").match(/\d+/g);
  return `pc ${numbers ? numbers[numbers.length - 1] : ""}`;
}
