// Labelled fields: the label is always shown above (or beside) the control, and a placeholder is
// only ever an example of what to type.
import { useId, type ChangeEvent, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { classes } from "./classes.ts";

interface FieldFrame {
  label: ReactNode;
  // A sentence under the control: what the field is for, or why its value is refused.
  hint?: ReactNode;
  problem?: ReactNode;
  // Label and control on one line, for fields in a bar or a table row.
  inline?: boolean;
  className?: string;
}

function Frame({ label, hint, problem, inline, className, id, children }: FieldFrame & { id: string; children: ReactNode }) {
  return (
    <div className={classes("ui-field", inline && "ui-field-inline", className)}>
      <label className="ui-field-label" htmlFor={id}>
        {label}
      </label>
      {children}
      {problem ? (
        <span className="ui-field-problem" id={`${id}-note`} role="alert">
          {problem}
        </span>
      ) : hint ? (
        <span className="ui-field-hint" id={`${id}-note`}>
          {hint}
        </span>
      ) : null}
    </div>
  );
}

// What a text and a number field's input share: its id, look, value and the note it is described by.
function inputAttributes(at: string, hint: ReactNode, problem: ReactNode, value: string, onChange: (value: string) => void) {
  return {
    id: at,
    className: "ui-input",
    value,
    "aria-invalid": problem ? true : undefined,
    "aria-describedby": hint || problem ? `${at}-note` : undefined,
    onChange: (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onChange(event.target.value),
  };
}

type InputRest = Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value" | "type">;

export interface TextFieldProps extends FieldFrame, InputRest {
  value: string;
  onChange: (value: string) => void;
  type?: "text" | "password" | "search" | "url";
  // Text of several lines: the field is a text area this many lines high.
  lines?: number;
}

export function TextField({ label, hint, problem, inline, className, value, onChange, type = "text", id, lines, ...rest }: TextFieldProps) {
  const made = useId();
  const at = id ?? made;
  return (
    <Frame label={label} hint={hint} problem={problem} inline={inline} className={className} id={at}>
      {lines ? (
        <textarea rows={lines} {...inputAttributes(at, hint, problem, value, onChange)} {...(rest as TextareaHTMLAttributes<HTMLTextAreaElement>)} />
      ) : (
        <input type={type} {...inputAttributes(at, hint, problem, value, onChange)} {...rest} />
      )}
    </Frame>
  );
}

export interface NumberFieldProps extends FieldFrame, InputRest {
  // The text in the field: a number being typed may be "-" or "1." for a moment.
  value: string;
  onChange: (value: string) => void;
  unit?: string;
}

export function NumberField({ label, hint, problem, inline, className, value, onChange, unit, id, ...rest }: NumberFieldProps) {
  const made = useId();
  const at = id ?? made;
  return (
    <Frame label={label} hint={hint} problem={problem} inline={inline} className={className} id={at}>
      <span className="ui-number">
        <input type="number" {...inputAttributes(at, hint, problem, value, onChange)} {...rest} />
        {unit ? <span className="ui-number-unit">{unit}</span> : null}
      </span>
    </Frame>
  );
}

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectFieldProps extends FieldFrame, Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange" | "value"> {
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
}

export function SelectField({ label, hint, problem, inline, className, value, options, onChange, id, ...rest }: SelectFieldProps) {
  const made = useId();
  const at = id ?? made;
  return (
    <Frame label={label} hint={hint} problem={problem} inline={inline} className={className} id={at}>
      <select id={at} className="ui-select" value={value} onChange={(event) => onChange(event.target.value)} {...rest}>
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
    </Frame>
  );
}

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "checked" | "type"> {
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  // One of a group of choices, of which one is checked: a radio button.
  radio?: boolean;
}

export function Checkbox({ label, checked, onChange, className, radio = false, ...rest }: CheckboxProps) {
  return (
    <label className={classes("ui-checkbox", className)}>
      <input type={radio ? "radio" : "checkbox"} checked={checked} onChange={(event) => onChange(event.target.checked)} {...rest} />
      <span>{label}</span>
    </label>
  );
}
