// The chat as a list of turns, and what each event of a streamed turn does to it.
import type { StreamEvent } from "../server/events.ts";

export interface QuestionOption {
  label: string;
  description: string;
}

export interface Question {
  header: string;
  question: string;
  options: QuestionOption[];
}

export type Turn =
  | { kind: "you"; text: string; picture?: string }
  | { kind: "agent"; text: string }
  // A command the assistant ran; `ok` is undefined until it finished.
  | { kind: "ran"; id: string; name: string; on?: string; ok?: boolean; exit?: number }
  // Questions, or (with `command`) the approval of one command.
  | { kind: "asked"; id: string; questions: Question[]; command?: string; answered: boolean; chosen?: string[] }
  | { kind: "refused"; text: string }
  | { kind: "note"; text: string };

export interface PlanStep {
  text: string;
  state: "done" | "active" | "pending";
  doing: string;
}

export interface ContextUse {
  used: number;
  window?: number;
}

export interface Conversation {
  turns: Turn[];
  plan: PlanStep[];
  // What the running turn is doing, for the status line.
  activity: string;
  session?: string;
  model?: string;
  context?: ContextUse;
}

export const THINKING = "Thinking…";

export function newConversation(note?: string): Conversation {
  return { turns: note ? [{ kind: "note", text: note }] : [], plan: [], activity: THINKING };
}

export const APPROVAL_QUESTION: Question = {
  header: "Run",
  question: "This changes what the line does. Run it?",
  options: [
    { label: "Run it", description: "Run exactly this command, once." },
    { label: "Don't run it", description: "Nothing changes on the line." },
  ],
};

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function readQuestions(value: unknown): Question[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    const record = (entry ?? {}) as Record<string, unknown>;
    const options = Array.isArray(record.options) ? record.options : [];
    return {
      header: text(record.header),
      question: text(record.question),
      options: options.map((option) => {
        const o = (option ?? {}) as Record<string, unknown>;
        return { label: text(o.label), description: text(o.description) };
      }),
    };
  });
}

function readPlan(value: unknown): PlanStep[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    const record = (entry ?? {}) as Record<string, unknown>;
    const state = record.state === "done" || record.state === "active" ? record.state : "pending";
    return { text: text(record.text), state, doing: text(record.doing) };
  });
}

function readContext(value: unknown): ContextUse | undefined {
  const record = value as { used?: unknown; window?: unknown } | null;
  if (typeof record?.used !== "number") return undefined;
  return typeof record.window === "number" && record.window > 0
    ? { used: record.used, window: record.window }
    : { used: record.used };
}

// The session, model and context an event carries, kept for the next turn.
function heldFrom(event: Record<string, unknown>, now: Conversation): Conversation {
  const next = { ...now };
  if (typeof event.session === "string" && event.session !== "") next.session = event.session;
  if (typeof event.model === "string" && event.model !== "") next.model = event.model;
  const context = readContext(event.context);
  if (context) next.context = context;
  return next;
}

function added(now: Conversation, turn: Turn, activity = now.activity): Conversation {
  return { ...now, turns: [...now.turns, turn], activity };
}

// The conversation after one event of a turn.
export function applyEvent(now: Conversation, event: StreamEvent): Conversation {
  const e = event as Record<string, unknown>;
  switch (e.event) {
    case "session":
      return heldFrom(e, now);
    case "done": {
      const held = heldFrom(e, now);
      return e.ok === false ? added(held, { kind: "refused", text: text(e.reason) || "The turn did not finish." }) : held;
    }
    case "starting":
      return { ...now, activity: `Starting ${text(e.name)}…` };
    case "tool": {
      const name = text(e.name) || "tool";
      const on = text(e.on);
      const turn: Turn = { kind: "ran", id: text(e.id), name, ...(on ? { on } : {}) };
      return added(now, turn, on ? `Running ${name}: ${on}` : `Running ${name}…`);
    }
    case "finished": {
      const id = text(e.id);
      const turns = now.turns.map((turn): Turn => {
        if (turn.kind !== "ran" || turn.id !== id || turn.ok !== undefined) return turn;
        return { ...turn, ok: e.ok !== false, ...(typeof e.exit === "number" ? { exit: e.exit } : {}) };
      });
      return { ...now, turns, activity: THINKING };
    }
    case "text": {
      const piece = text(e.text);
      const last = now.turns.at(-1);
      if (last?.kind === "agent") {
        return { ...now, turns: [...now.turns.slice(0, -1), { kind: "agent", text: last.text + piece }], activity: "Writing…" };
      }
      return added(now, { kind: "agent", text: piece }, "Writing…");
    }
    case "plan":
      return { ...now, plan: readPlan(e.steps) };
    case "question":
      return added(now, { kind: "asked", id: text(e.id), questions: readQuestions(e.questions), answered: false });
    case "approve":
      return added(now, {
        kind: "asked",
        id: text(e.id),
        questions: [APPROVAL_QUESTION],
        command: text(e.command),
        answered: false,
      });
    case "error":
      return added(now, { kind: "refused", text: text(e.error) });
    default:
      return now;
  }
}

// Whether the event counts toward the unread count of a tab not in view.
export function countsAsUnread(event: StreamEvent): boolean {
  const kind = (event as Record<string, unknown>).event;
  return kind === "text" || kind === "question" || kind === "approve";
}

// A prompt sent: the user's turn added, and every question still open marked answered.
export function withPrompt(now: Conversation, text: string, picture?: string): Conversation {
  const turns = now.turns.map((turn): Turn => (turn.kind === "asked" && !turn.answered ? { ...turn, answered: true } : turn));
  const you: Turn = picture ? { kind: "you", text, picture } : { kind: "you", text };
  return { ...now, turns: [...turns, you], activity: THINKING, plan: [] };
}

// The options chosen for the questions of the turn at `at`, kept to show once it is answered.
export function withChosen(now: Conversation, at: number, chosen: string[]): Conversation {
  const turns = now.turns.map((turn, i): Turn => (i === at && turn.kind === "asked" ? { ...turn, chosen } : turn));
  return { ...now, turns };
}

// How a finished command reads: "ok", "failed" or "exit {}"; undefined while it runs.
export function ranOutcome(turn: Extract<Turn, { kind: "ran" }>): string | undefined {
  if (turn.ok === undefined) return undefined;
  if (turn.exit !== undefined && turn.exit !== 0) return `exit ${turn.exit}`;
  return turn.ok ? "ok" : "failed";
}
