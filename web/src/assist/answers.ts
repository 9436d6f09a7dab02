// What a turn sends: the body of the assistant route, and the prompts that answer questions
// and approvals.
import type { Backend } from "./backend.ts";
import type { Question } from "./conversation.ts";
import type { LaunchOptions } from "./slash_commands.ts";

export interface Attachment {
  // A PNG picture as a data URL.
  picture: string;
  // What the picture shows, sent ahead of the typed text.
  description: string;
}

export interface TurnRequest {
  prompt: string;
  session?: string;
  pipeline: string;
  attachment?: Attachment;
  backend: Exclude<Backend, "off">;
  approve?: string;
  options: LaunchOptions;
}

// The body of one turn; keys without a value are left out.
export function turnBody(request: TurnRequest): Record<string, unknown> {
  const { attachment, options } = request;
  const body: Record<string, unknown> = {
    prompt: attachment ? `${attachment.description}\n\n${request.prompt}` : request.prompt,
    backend: request.backend,
  };
  if (request.session) body.resume = request.session;
  if (request.pipeline) body.pipeline = request.pipeline;
  if (attachment) body.image = attachment.picture;
  if (request.approve !== undefined) body.approve = request.approve;
  if (options.model) body.model = options.model;
  if (options.effort) body.effort = options.effort;
  // Fast mode is Claude Code's alone: left on from Claude, it is not sent to Codex, which would
  // refuse every turn while the fast command is not even offered there.
  if (options.fast && request.backend === "claude") body.fast = true;
  return body;
}

// The answer to an approval: the sentence, and the command as `approve` only when it may run.
export function approvalAnswer(command: string, run: boolean): { prompt: string; approve?: string } {
  return run ? { prompt: `Yes, run \`${command}\`.`, approve: command } : { prompt: `No, do not run \`${command}\`.` };
}

// The answers to questions, one a line, once every question has an option chosen.
export function questionAnswers(questions: readonly Question[], chosen: readonly (string | undefined)[]): string | undefined {
  if (questions.length === 0 || questions.some((_, i) => chosen[i] === undefined)) return undefined;
  return questions.map((q, i) => `${q.header || q.question}: ${chosen[i]}`).join("\n");
}
