// The Design page dock's Assistant tab: a chat with a coding assistant that edits the draft.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import type { StreamEvent } from "../server/events.ts";
import { type Attachment, approvalAnswer, questionAnswers, turnBody } from "./answers.ts";
import { type Backend, DEFAULT_NAMES, speakerName, storeBackend, storedBackend } from "./backend.ts";
import { ChatTurns } from "./ChatTurns.tsx";
import {
  applyEvent,
  type Conversation,
  countsAsUnread,
  newConversation,
  type Turn,
  withChosen,
  withPrompt,
} from "./conversation.ts";
import { PromptLine } from "./PromptLine.tsx";
import {
  assistantName,
  newSupportNote,
  type Readiness,
  readinessOf,
  readReadiness,
  stateOf,
  stateSentence,
  stateWord,
} from "./readiness.ts";
import { SignInHelp, type SignInRun } from "./SignInHelp.tsx";
import { keptLines, signInEnd } from "./sign_in.ts";
import { CLEARED_NOTE, type LaunchOptions, slashCommand } from "./slash_commands.ts";
import { StatusLine } from "./StatusLine.tsx";
import { contextMeter } from "./status_text.ts";
import { readSkills, type Skill, slashSuggestions, typedSlashWord } from "./suggestions.ts";
import { IconButton, SelectField } from "../ui/index.ts";
import "./assist.css";

export interface AssistantTabProps {
  server: ServerLayer;
  // The draft working copy the assistant edits ("" when no inspection is open).
  pipeline: string;
  // The node selected on the Design page, or null.
  selected: string | null;
  // Reads the inspection again after the assistant changed it.
  onChanged: () => void;
  // Whether the tab is in view: what arrives while it is counts as unread until it is.
  seen?: boolean;
  onUnread?: (count: number) => void;
  // A picture drawn on the picture view, to go with the next prompt.
  attachment?: Attachment | null;
  onDetach?: () => void;
}

const DISCONNECTED_NOTE = "Disconnected. Nothing typed here is sent anywhere until an assistant is chosen again.";
const BACKENDS: readonly Backend[] = ["claude", "codex", "off"];

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function withTurn(conversation: Conversation, turn: Turn): Conversation {
  return { ...conversation, turns: [...conversation.turns, turn] };
}

export function AssistantTab({
  server,
  pipeline,
  onChanged,
  seen = true,
  onUnread,
  attachment,
  onDetach,
}: AssistantTabProps) {
  const [backend, setBackend] = useState<Backend>(storedBackend);
  const [readiness, setReadiness] = useState<Readiness[] | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const [skills, setSkills] = useState<Skill[]>([]);
  const [options, setOptions] = useState<LaunchOptions>({ fast: false });
  const [chat, setChat] = useState<Conversation>(() => newConversation());
  const [started, setStarted] = useState<number | null>(null);
  const [line, setLine] = useState("");
  const [picks, setPicks] = useState<Record<number, (string | undefined)[]>>({});
  const [unread, setUnread] = useState(0);
  const [signIn, setSignIn] = useState<SignInRun | null>(null);
  const turnAbort = useRef<AbortController | null>(null);
  const signInAbort = useRef<AbortController | null>(null);
  // Changes with each new conversation, so what an old turn still sends is dropped.
  const generation = useRef(0);
  const chatNow = useRef(chat);
  chatNow.current = chat;
  const seenNow = useRef(seen);
  seenNow.current = seen;
  const changed = useRef(onChanged);
  changed.current = onChanged;

  const record = readinessOf(backend, readiness);
  const state = stateOf(backend, record);
  const name = assistantName(backend, record);
  const running = started !== null;

  const check = useCallback(async () => {
    setChecking(true);
    try {
      setReadiness(readReadiness(await server.runVerbJson(["assist", "--check"])));
    } catch {
      // Without an answer nothing is known about either assistant.
      setReadiness(undefined);
    } finally {
      setChecking(false);
    }
  }, [server]);

  useEffect(() => {
    void check();
  }, [check]);

  useEffect(() => {
    let live = true;
    server
      .runVerbJson(["assist", "--skills", ...(pipeline ? ["--pipeline", pipeline] : [])])
      .then((answer) => live && setSkills(readSkills(answer)))
      .catch(() => live && setSkills([]));
    return () => {
      live = false;
    };
  }, [server, pipeline]);

  useEffect(() => {
    if (seen) setUnread(0);
  }, [seen]);
  useEffect(() => {
    onUnread?.(unread);
  }, [unread, onUnread]);

  // Leaving the page stops the waiting; what the assistant changed stays in the draft.
  useEffect(
    () => () => {
      turnAbort.current?.abort();
      signInAbort.current?.abort();
    },
    [],
  );

  const startTurn = useCallback(
    (prompt: string, approve?: string) => {
      if (turnAbort.current || backend === "off") return;
      const controller = new AbortController();
      turnAbort.current = controller;
      const turnGeneration = generation.current;
      const picture = attachment ?? undefined;
      const body = turnBody({
        prompt,
        ...(chatNow.current.session ? { session: chatNow.current.session } : {}),
        pipeline,
        ...(picture ? { attachment: picture } : {}),
        backend,
        ...(approve !== undefined ? { approve } : {}),
        options,
      });
      setChat((now) => withPrompt(now, prompt, picture?.picture));
      setPicks({});
      if (picture) onDetach?.();
      setStarted(Date.now());
      const onEvent = (event: StreamEvent) => {
        if (generation.current !== turnGeneration) return;
        if (event.event === "changed") changed.current();
        if (countsAsUnread(event) && !seenNow.current) setUnread((count) => count + 1);
        setChat((now) => applyEvent(now, event));
      };
      server
        .assist(body, onEvent, controller.signal)
        .catch((error: unknown) => {
          if (generation.current === turnGeneration) setChat((now) => withTurn(now, { kind: "refused", text: messageOf(error) }));
        })
        .finally(() => {
          if (turnAbort.current === controller) {
            turnAbort.current = null;
            setStarted(null);
          }
          changed.current();
        });
    },
    [server, backend, pipeline, options, attachment, onDetach],
  );

  const send = () => {
    const text = line.trim();
    if (running || text === "" || backend === "off" || state === "absent") return;
    setLine("");
    const outcome = slashCommand(text, options);
    if (outcome.kind === "clear") {
      generation.current += 1;
      setChat(newConversation(CLEARED_NOTE));
      setPicks({});
    } else if (outcome.kind === "note") {
      setOptions(outcome.options);
      setChat((now) => withTurn(withTurn(now, { kind: "you", text }), { kind: "note", text: outcome.note }));
    } else {
      startTurn(text);
    }
  };

  const pick = (at: number, question: number, label: string) => {
    const turn = chat.turns[at];
    if (running || turn?.kind !== "asked" || turn.answered) return;
    if (turn.command !== undefined) {
      const answer = approvalAnswer(turn.command, label === "Run it");
      setChat((now) => withChosen(now, at, [label]));
      startTurn(answer.prompt, answer.approve);
      return;
    }
    const chosen = [...(picks[at] ?? [])];
    chosen[question] = label;
    const answers = questionAnswers(turn.questions, chosen);
    if (answers === undefined) {
      setPicks({ ...picks, [at]: chosen });
      return;
    }
    setChat((now) => withChosen(now, at, chosen as string[]));
    startTurn(answers);
  };

  const choose = (next: Backend) => {
    turnAbort.current?.abort();
    signInAbort.current?.abort();
    turnAbort.current = null;
    signInAbort.current = null;
    generation.current += 1;
    setStarted(null);
    setSignIn(null);
    setPicks({});
    storeBackend(next);
    setBackend(next);
    const nextName = assistantName(next, readinessOf(next, readiness));
    setChat(
      newConversation(next === "off" ? DISCONNECTED_NOTE : `Now talking to ${nextName}. New conversation; the draft is as it was.`),
    );
  };

  const signInNow = () => {
    if (backend === "off" || signInAbort.current) return;
    const controller = new AbortController();
    signInAbort.current = controller;
    let lines: string[] = [];
    let done: Record<string, unknown> | undefined;
    let failure: string | undefined;
    setSignIn({ running: true, lines });
    const onEvent = (event: StreamEvent) => {
      const e = event as Record<string, unknown>;
      if (e.event === "text" && typeof e.text === "string") {
        lines = keptLines(lines, e.text);
        setSignIn({ running: true, lines });
      } else if (e.event === "done") {
        done = e;
      }
    };
    server
      .assistSetup("login", backend, onEvent, controller.signal)
      .catch((error: unknown) => {
        failure = messageOf(error);
      })
      .finally(() => {
        // A sign-in stopped by a change of assistant ends with nothing to say.
        if (signInAbort.current !== controller) return;
        signInAbort.current = null;
        setSignIn({ running: false, lines });
        const end: Turn = failure !== undefined ? { kind: "refused", text: failure } : signInEnd(done, name);
        setChat((now) => withTurn(now, end));
        void check();
      });
  };

  const chatArea = useRef<HTMLDivElement>(null);
  const nearEnd = useRef(true);
  useLayoutEffect(() => {
    const area = chatArea.current;
    if (area && nearEnd.current) area.scrollTop = area.scrollHeight;
  }, [chat.turns, seen]);

  const word = typedSlashWord(line);
  const suggestions = useMemo(
    () => (word === undefined || backend === "off" ? [] : slashSuggestions(word, backend, name, record?.passes ?? [], skills)),
    [word, backend, name, record, skills],
  );
  const meter = chat.context ? contextMeter(chat.context) : undefined;
  const newSupport = newSupportNote(backend, record);
  const placeholder = state === "off" ? "Disconnected" : state === "absent" ? `${name} is not installed` : "Type your prompt here";

  return (
    <div className="assistant-tab" data-state={state}>
      <div
        className="assist-chat"
        ref={chatArea}
        onScroll={(event) => {
          const area = event.currentTarget;
          // A hidden tab has no size to tell by.
          if (area.clientHeight === 0) return;
          nearEnd.current = area.scrollHeight - area.scrollTop - area.clientHeight <= 60;
        }}
      >
        {chat.turns.length === 0 ? (
          <p className="assist-empty">{state === "off" ? stateSentence("off", undefined) : "Awaiting instructions."}</p>
        ) : (
          <ChatTurns turns={chat.turns} speaker={speakerName(backend)} canAnswer={!running} picks={picks} onPick={pick} />
        )}
      </div>
      <div className="assist-side">
        <div className="assist-info">
          <div className="assist-head">
            <SelectField
              inline
              label="Assistant"
              value={backend}
              options={BACKENDS.map((each) => ({ value: each, label: each === "off" ? DEFAULT_NAMES.off : assistantName(each, readinessOf(each, readiness)) }))}
              onChange={(value) => choose(value as Backend)}
            />
            <span className="assist-word">{stateWord(state, checking)}</span>
            {chat.model ? <span className="assist-model">{chat.model}</span> : null}
            {meter ? (
              <span className="assist-context" title={meter.title} data-high={meter.high}>
                {meter.text}
              </span>
            ) : null}
          </div>
          <p className="assist-state">{stateSentence(backend, record)}</p>
          {newSupport ? <p className="assist-new">{newSupport}</p> : null}
          <SignInHelp
            backend={backend}
            name={name}
            state={state}
            record={record}
            checking={checking}
            signIn={signIn}
            onCheck={() => void check()}
            onSignIn={signInNow}
          />
          {started !== null ? <StatusLine plan={chat.plan} activity={chat.activity} started={started} /> : null}
          {attachment ? (
            <div className="assist-attachment">
              <img src={attachment.picture} alt="The picture to send" />
              <span>goes with what you type next</span>
              <IconButton label="Leave the picture out" title="Send the question without the picture." icon="✕" onClick={() => onDetach?.()} />
            </div>
          ) : null}
        </div>
        <PromptLine
          line={line}
          onLine={setLine}
          placeholder={placeholder}
          disabled={state === "off" || state === "absent"}
          running={running}
          suggestions={suggestions}
          onSend={send}
          onStop={() => turnAbort.current?.abort()}
        />
      </div>
    </div>
  );
}
