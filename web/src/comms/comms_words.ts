// How the page turns a command's output into a sentence, and which `comms` commands go to the
// chosen machine.

// The first non-empty line, trimmed, without a leading "error:", its first letter in capitals and
// ending in a full stop (unless it ends in one of ".!?"); empty output did not answer.
export function outputMessage(output: string): string {
  const line = output
    .split(/\r?\n/)
    .map((text) => text.trim())
    .find((text) => text !== "");
  if (line === undefined) return "It did not answer.";
  const text = line.replace(/^error:\s*/i, "");
  if (text === "") return "It did not answer.";
  const capital = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(capital) ? capital : `${capital}.`;
}

// The message of a verb's answer: what it said on standard error, else on standard output.
export function answerMessage(answer: { stdout: string; stderr: string }): string {
  return outputMessage(answer.stderr.trim() !== "" ? answer.stderr : answer.stdout);
}

const MACHINE_WORDS = ["links", "add", "rm", "check", "symbols", "read", "write", "words", "local"];

// A `comms` command of these second words goes to the chosen machine with `--on`, unless it
// names one already.
export function onMachine(argv: readonly string[], machine: string): string[] {
  const out = [...argv];
  if (machine === "" || argv[0] !== "comms" || !MACHINE_WORDS.includes(argv[1] ?? "")) return out;
  if (argv.includes("--on")) return out;
  return [...out, "--on", machine];
}

// The machine as a sentence names it.
export function machineName(machine: string): string {
  return machine === "" ? "this computer" : machine;
}
