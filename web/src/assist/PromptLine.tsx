// The line the user types into, with the slash suggestions above it and the send or stop button.
import { type KeyboardEvent, useEffect, useState } from "react";
import type { Suggestion } from "./suggestions.ts";
import { Button, TextAreaField } from "../ui/index.ts";

export interface PromptLineProps {
  line: string;
  onLine: (line: string) => void;
  placeholder: string;
  disabled: boolean;
  running: boolean;
  // What the line's "/" and word offers; empty when the line is not one.
  suggestions: readonly Suggestion[];
  onSend: () => void;
  onStop: () => void;
}

export function PromptLine({ line, onLine, placeholder, disabled, running, suggestions, onSend, onStop }: PromptLineProps) {
  const [highlight, setHighlight] = useState(0);
  const [hidden, setHidden] = useState(false);
  // A new word starts at the top of its list, shown again.
  useEffect(() => {
    setHighlight(0);
    setHidden(false);
  }, [line]);
  const shown = !hidden && !disabled && suggestions.length > 0;
  const at = Math.min(highlight, suggestions.length - 1);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (shown) {
      const count = suggestions.length;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setHighlight((at + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
        return;
      }
      const chosen = suggestions[at]!;
      if (event.key === "Tab" || (event.key === "Enter" && !event.shiftKey && line !== `/${chosen.name}`)) {
        event.preventDefault();
        onLine(`/${chosen.name} `);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        setHidden(true);
        return;
      }
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      onSend();
    }
  };

  return (
    <div className="assist-prompt">
      {shown ? (
        <ul className="assist-suggestions" role="listbox">
          {suggestions.map((suggestion, i) => (
            <li
              key={`${suggestion.from}/${suggestion.name}`}
              role="option"
              aria-selected={i === at}
              onMouseDown={(event) => {
                event.preventDefault();
                onLine(`/${suggestion.name} `);
              }}
            >
              <span className="assist-suggestion-name">/{suggestion.name}</span>
              <span className="assist-suggestion-description">{suggestion.description}</span>
              <span className="assist-suggestion-from">{suggestion.from}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <TextAreaField
        inline
        className="assist-prompt-field"
        label="Prompt"
        rows={2}
        value={line}
        placeholder={placeholder}
        disabled={disabled}
        onChange={onLine}
        onKeyDown={onKeyDown}
      />
      {running ? (
        <Button tone="danger" className="assist-stop" title="Stop. What it already changed stays changed; Discard undoes that." onClick={onStop}>
          Stop
        </Button>
      ) : (
        <Button tone="primary" className="assist-send" disabled={disabled || line.trim() === ""} onClick={onSend}>
          Send
        </Button>
      )}
    </div>
  );
}
