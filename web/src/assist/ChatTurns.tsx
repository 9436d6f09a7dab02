// The turns of the chat: what the user sent, what the assistant said and ran, its questions and
// approvals with their options, refusals and the tab's own notes.
import { Button } from "../ui/index.ts";
import type { Question, Turn } from "./conversation.ts";
import { ranOutcome } from "./conversation.ts";

export interface ChatTurnsProps {
  turns: readonly Turn[];
  speaker: string;
  // Options may be chosen only while no turn runs.
  canAnswer: boolean;
  // The options chosen so far for each open question turn, by the turn's place in the chat.
  picks: Readonly<Record<number, readonly (string | undefined)[]>>;
  onPick: (turn: number, question: number, label: string) => void;
}

function QuestionBlock({
  question,
  chosen,
  disabled,
  onChoose,
}: {
  question: Question;
  chosen: string | undefined;
  disabled: boolean;
  onChoose: (label: string) => void;
}) {
  return (
    <div className="assist-question">
      {question.header ? <div className="assist-question-header">{question.header}</div> : null}
      <div>{question.question}</div>
      <div className="assist-options">
        {question.options.map((option) => (
          <Button
            key={option.label}
            small
            title={option.description}
            aria-pressed={chosen === option.label}
            disabled={disabled}
            onClick={() => onChoose(option.label)}
          >
            {option.label}
          </Button>
        ))}
      </div>
    </div>
  );
}

function TurnView({ turn, at, props }: { turn: Turn; at: number; props: ChatTurnsProps }) {
  switch (turn.kind) {
    case "you":
      return (
        <div className="assist-turn assist-you">
          <span className="assist-who">You</span>
          {turn.picture ? <img className="assist-picture" src={turn.picture} alt="The picture sent" /> : null}
          <span className="assist-text">{turn.text}</span>
        </div>
      );
    case "agent":
      return (
        <div className="assist-turn assist-agent">
          <span className="assist-who">{props.speaker}</span>
          <span className="assist-text">{turn.text}</span>
        </div>
      );
    case "ran": {
      const outcome = ranOutcome(turn);
      return (
        <div className="assist-turn assist-ran" data-outcome={outcome ?? "running"}>
          <code>
            {turn.name}
            {turn.on ? `: ${turn.on}` : ""}
          </code>
          <span className="assist-outcome">{outcome ?? "…"}</span>
        </div>
      );
    }
    case "asked": {
      const picks = turn.chosen ?? props.picks[at] ?? [];
      const disabled = turn.answered || !props.canAnswer;
      return (
        <div className="assist-turn assist-asked" data-answered={turn.answered}>
          {turn.command !== undefined ? <code className="assist-command">{turn.command}</code> : null}
          {turn.questions.map((question, i) => (
            <QuestionBlock
              key={i}
              question={question}
              chosen={picks[i]}
              disabled={disabled}
              onChoose={(label) => props.onPick(at, i, label)}
            />
          ))}
          {turn.command === undefined && !turn.answered ? (
            <div className="assist-hint">or answer in your own words below</div>
          ) : null}
        </div>
      );
    }
    case "refused":
      return (
        <div className="assist-turn assist-refused" role="alert">
          {turn.text}
        </div>
      );
    case "note":
      return <div className="assist-turn assist-note">{turn.text}</div>;
  }
}

export function ChatTurns(props: ChatTurnsProps) {
  return (
    <>
      {props.turns.map((turn, at) => (
        <TurnView key={at} turn={turn} at={at} props={props} />
      ))}
    </>
  );
}
