// The list offered while the line is "/" and a word: the tab's own commands, the assistant's
// passes and, for Claude, the skills.
import type { Backend } from "./backend.ts";

export interface Skill {
  name: string;
  description: string;
}

export interface Suggestion {
  name: string;
  description: string;
  // Where it comes from: "this pane", the assistant's name, or "skill".
  from: string;
}

const OWN: readonly Suggestion[] = [
  { name: "model", description: "Choose the model for the next turns", from: "this pane" },
  { name: "effort", description: "How much thought the next turns take", from: "this pane" },
  { name: "fast", description: "Fast mode: Opus with faster output", from: "this pane" },
  { name: "clear", description: "Start a new conversation; the draft stays as it is", from: "this pane" },
];

const PASS_DESCRIPTIONS: Record<string, string> = {
  compact: "Summarise the conversation so far, to free up room for more",
  context: "How much of the conversation’s room is used, and by what",
};

// The word typed after "/" while the line is nothing else, or undefined.
export function typedSlashWord(line: string): string | undefined {
  const match = /^\/(\S*)$/.exec(line);
  return match ? match[1] : undefined;
}

// The skills of `assist --skills`.
export function readSkills(answer: unknown): Skill[] {
  const skills = (answer as { skills?: unknown } | null)?.skills;
  if (!Array.isArray(skills)) return [];
  return skills.flatMap((entry) => {
    const record = (entry ?? {}) as Record<string, unknown>;
    if (typeof record.name !== "string" || record.name === "") return [];
    return [{ name: record.name, description: typeof record.description === "string" ? record.description : "" }];
  });
}

// What to offer for `word`: names beginning with it first, then names containing it.
export function slashSuggestions(
  word: string,
  backend: Backend,
  assistant: string,
  passes: readonly string[],
  skills: readonly Skill[],
): Suggestion[] {
  const all: Suggestion[] = [
    ...OWN.filter((own) => own.name !== "fast" || backend === "claude"),
    ...passes.map((name) => ({ name, description: PASS_DESCRIPTIONS[name] ?? "", from: assistant })),
    ...(backend === "claude" ? skills.map((skill) => ({ ...skill, from: "skill" })) : []),
  ];
  const typed = word.toLowerCase();
  const starting = all.filter((s) => s.name.toLowerCase().startsWith(typed));
  const containing = all.filter((s) => !s.name.toLowerCase().startsWith(typed) && s.name.toLowerCase().includes(typed));
  return [...starting, ...containing];
}
