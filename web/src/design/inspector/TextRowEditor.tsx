// Text and number fields: they write when they lose focus after a change (Enter leaves them).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { NumberField, TextField } from "../../ui/index.ts";
import type { Param } from "./records.ts";
import type { WriteResult } from "./write_queue.ts";
import { displayText, isNumberKey, isNumberType, numberFieldValue, numberListValue, type Written } from "./value_text.ts";

export interface TextRowProps {
  label: string;
  param: Param;
  value: unknown;
  disabled: boolean;
  list?: string;
  // Gives what the write came to; a failed one puts the field back to the node's value.
  onWrite(value: string): Promise<WriteResult>;
  onRefused(message: string | undefined): void;
}

function writtenFor(param: Param, value: unknown, text: string, notNumber: boolean): Written {
  if (param.type === "list" && param.item_type && isNumberType(param.item_type)) {
    return numberListValue(param.path, text, param.item_type);
  }
  if (isNumberType(param.type)) {
    const field = { path: param.path, required: param.required === true, defaultValue: param.default, current: value };
    return numberFieldValue(field, notNumber && text.trim() === "" ? "not a number" : text);
  }
  const typed = text.trim();
  if (!param.required && typed === displayText(param.default)) return { ok: true, value: "" };
  return { ok: true, value: typed };
}

function shown(value: unknown): string {
  if (Array.isArray(value) && value.every((item) => typeof item === "number")) return value.join(", ");
  return displayText(value);
}

export function TextRowEditor({ label, param, value, disabled, list, onWrite, onRefused }: TextRowProps) {
  const [text, setText] = useState(shown(value));
  const changed = useRef(false);
  const notNumber = useRef(false);
  useEffect(() => {
    setText(shown(value));
    changed.current = false;
  }, [value]);
  const number = isNumberType(param.type);
  const range = number ? param.range : undefined;
  const leave = () => {
    if (!changed.current) return;
    changed.current = false;
    const written = writtenFor(param, value, text, notNumber.current);
    notNumber.current = false;
    if (!written.ok) {
      onRefused(written.message);
      setText(shown(value));
      return;
    }
    onRefused(undefined);
    void onWrite(written.value).then((result) => {
      if (result.failed !== undefined) setText(shown(value));
    });
  };
  const attributes = {
    label,
    value: text,
    disabled,
    list,
    "data-path": param.path,
    placeholder: displayText(param.default),
    onChange: (typed: string) => {
      changed.current = true;
      setText(typed);
    },
    onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === "Enter") {
        event.currentTarget.blur();
        return;
      }
      if (number && !isNumberKey(event.key, event.ctrlKey || event.metaKey || event.altKey)) {
        if (event.key.length === 1) notNumber.current = true;
      }
    },
    onBlur: leave,
  };
  return number ? <NumberField step="any" min={range?.min} max={range?.max} {...attributes} /> : <TextField {...attributes} />;
}
