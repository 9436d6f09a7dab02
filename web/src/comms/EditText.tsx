// A text edited in place: Enter or leaving the field writes a changed, trimmed text; Escape goes
// back to what the inspection holds.
import { useEffect, useState } from "react";
import { TextField } from "../ui/index.ts";

interface Props {
  value: string;
  label: string;
  disabled?: boolean;
  placeholder?: string;
  // An empty text is not written: the field goes back to what the inspection holds.
  required?: boolean;
  onWrite: (text: string) => void;
}

export function EditText({ value, label, disabled, placeholder, required, onWrite }: Props) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const leave = () => {
    const typed = text.trim();
    if (typed !== value && !(required && typed === "")) onWrite(typed);
    else setText(value);
  };
  return (
    <TextField
      bare
      label={label}
      value={text}
      disabled={disabled}
      placeholder={placeholder}
      onChange={setText}
      onBlur={leave}
      onKeyDown={(event) => {
        if (event.key === "Enter") event.currentTarget.blur();
        if (event.key === "Escape") {
          setText(value);
          event.stopPropagation();
        }
      }}
    />
  );
}
