// What `gym add` did, told as a sentence: the captures it made and the pictures it passed over,
// each picture by the name the user knows it by (a picture sent from this computer by its own
// file name, never by the temporary copy the server made of it).

export interface AddRun {
  stdout: string;
  stderr: string;
  // The name to show for every picture of this run, when it was sent from this computer.
  name?: string;
}

export interface AddOutcome {
  added: Array<{ capture: string; name: string }>;
  skipped: Array<{ name: string; why: string }>;
}

function shownName(path: string, run: AddRun): string {
  return run.name ?? path.replace(/\\/g, "/").replace(/.*\//, "");
}

export function addOutcome(runs: readonly AddRun[]): AddOutcome {
  const outcome: AddOutcome = { added: [], skipped: [] };
  for (const run of runs) {
    for (const line of run.stdout.split("\n")) {
      const tab = line.indexOf("\t");
      if (tab > 0) outcome.added.push({ capture: line.slice(0, tab), name: shownName(line.slice(tab + 1), run) });
    }
    for (const line of run.stderr.split("\n")) {
      const found = /^skipped (.*?): (.*)$/.exec(line);
      if (found) outcome.skipped.push({ name: shownName(found[1], run), why: found[2] });
    }
  }
  return outcome;
}

// "Added 2 pictures: 000002 (a.png), 000003 (b.png)." and one sentence per picture passed over.
export function addOutcomeLines(outcome: AddOutcome): string[] {
  const { added, skipped } = outcome;
  const lines: string[] = [];
  if (added.length === 0) lines.push(skipped.length === 0 ? "Nothing was added." : "Nothing new was added.");
  else {
    const each = added.map((one) => `${one.capture} (${one.name})`).join(", ");
    lines.push(`Added ${added.length === 1 ? "1 picture" : `${added.length} pictures`}: ${each}.`);
  }
  for (const one of skipped) lines.push(`Skipped ${one.name}: ${one.why}.`);
  return lines;
}
