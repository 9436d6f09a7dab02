// Labelled fields: the label is always shown above (or beside) the control, and a placeholder is
// only ever an example of what to type.
import {
  useId,
  useRef,
  type ChangeEvent,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { Button } from "./Button.tsx";
import { classes } from "./classes.ts";

interface FieldFrame {
  label: ReactNode;
  // A sentence under the control: what the field is for, or why its value is refused.
  hint?: ReactNode;
  problem?: ReactNode;
  // Label and control on one line, for fields in a bar or a table row.
  inline?: boolean;
  // The control alone, named by the label, where its name is already shown beside it: the first
  // cell of a table row, the heading of the card it sits in. It shows no hint, class or problem.
  bare?: boolean;
  className?: string;
}

function Frame({ label, hint, problem, inline, bare, className, id, children }: FieldFrame & { id: string; children: ReactNode }) {
  if (bare) return <>{children}</>;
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
function inputAttributes(at: string, frame: FieldFrame, value: string, onChange: (value: string) => void) {
  return {
    id: at,
    "aria-label": bareName(frame),
    className: "ui-input",
    value,
    "aria-invalid": frame.problem ? true : undefined,
    "aria-describedby": described(at, frame),
    onChange: (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onChange(event.target.value),
  };
}

// The note a control is described by: its hint or its problem, which a bare control does not show.
function described(at: string, { bare, hint, problem }: FieldFrame): string | undefined {
  return !bare && (hint || problem) ? `${at}-note` : undefined;
}

// A bare control's name, read out in place of the label it does not show.
function bareName({ bare, label }: FieldFrame): string | undefined {
  return bare && typeof label === "string" ? label : undefined;
}

type InputRest = Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value" | "type">;

export interface TextFieldProps extends FieldFrame, InputRest {
  value: string;
  onChange: (value: string) => void;
  type?: "text" | "password" | "search" | "url";
}

export function TextField({ label, hint, problem, inline, bare, className, value, onChange, type = "text", id, ...rest }: TextFieldProps) {
  const made = useId();
  const at = id ?? made;
  const frame = { label, hint, problem, inline, bare, className };
  return (
    <Frame {...frame} id={at}>
      <input type={type} {...inputAttributes(at, frame, value, onChange)} {...rest} />
    </Frame>
  );
}

export interface NumberFieldProps extends FieldFrame, InputRest {
  // The text in the field: a number being typed may be "-" or "1." for a moment.
  value: string;
  onChange: (value: string) => void;
  unit?: string;
}

export function NumberField({ label, hint, problem, inline, bare, className, value, onChange, unit, id, ...rest }: NumberFieldProps) {
  const made = useId();
  const at = id ?? made;
  const frame = { label, hint, problem, inline, bare, className };
  return (
    <Frame {...frame} id={at}>
      <span className="ui-number">
        <input type="number" {...inputAttributes(at, frame, value, onChange)} {...rest} />
        {unit ? <span className="ui-number-unit">{unit}</span> : null}
      </span>
    </Frame>
  );
}

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
  // Said when the pointer rests on it: what the option is, or why it cannot be chosen.
  title?: string;
  // The heading the option is listed under; options of one group follow one another.
  group?: string;
}

// The options in their groups, in order: a run of options without a group stays ungrouped.
function optionRuns(options: readonly SelectOption[]): { group?: string; options: SelectOption[] }[] {
  const runs: { group?: string; options: SelectOption[] }[] = [];
  for (const option of options) {
    const last = runs[runs.length - 1];
    if (last && last.group === option.group) last.options.push(option);
    else runs.push({ group: option.group, options: [option] });
  }
  return runs;
}

function OptionList({ options }: { options: readonly SelectOption[] }) {
  return options.map((option) => (
    <option key={option.value} value={option.value} disabled={option.disabled} title={option.title}>
      {option.label}
    </option>
  ));
}

export interface SelectFieldProps extends FieldFrame, Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange" | "value"> {
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
}

export function SelectField({ label, hint, problem, inline, bare, className, value, options, onChange, id, ...rest }: SelectFieldProps) {
  const made = useId();
  const at = id ?? made;
  const frame = { label, hint, problem, inline, bare, className };
  return (
    <Frame {...frame} id={at}>
      <select
        id={at}
        aria-label={bareName(frame)}
        aria-describedby={described(at, frame)}
        className="ui-select"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      >
        {optionRuns(options).map((run, at) =>
          run.group === undefined ? (
            <OptionList key={at} options={run.options} />
          ) : (
            <optgroup key={at} label={run.group}>
              <OptionList options={run.options} />
            </optgroup>
          ),
        )}
      </select>
    </Frame>
  );
}

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "checked" | "type"> {
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function Checkbox({ label, checked, onChange, className, ...rest }: CheckboxProps) {
  return (
    <label className={classes("ui-checkbox", className)}>
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} {...rest} />
      <span>{label}</span>
    </label>
  );
}

export interface TextAreaFieldProps extends FieldFrame, Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "onChange" | "value"> {
  value: string;
  onChange: (value: string) => void;
}

// Several lines of text: code, a message, a list with one entry a line.
export function TextAreaField({ label, hint, problem, inline, bare, className, value, onChange, id, ...rest }: TextAreaFieldProps) {
  const made = useId();
  const at = id ?? made;
  const frame = { label, hint, problem, inline, bare, className };
  return (
    <Frame {...frame} id={at}>
      <textarea {...inputAttributes(at, frame, value, onChange)} className="ui-input ui-textarea" {...rest} />
    </Frame>
  );
}

export interface RadioProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "checked" | "type"> {
  label: ReactNode;
  checked: boolean;
  onChoose: () => void;
}

// One choice of several that share a name; choosing it is the only change it reports.
export function Radio({ label, checked, onChoose, className, ...rest }: RadioProps) {
  return (
    <label className={classes("ui-checkbox", className)}>
      <input type="radio" checked={checked} onChange={(event) => event.target.checked && onChoose()} {...rest} />
      <span>{label}</span>
    </label>
  );
}

export interface FilePickerProps {
  // What the file is, shown above the button as a field's label is.
  label: string;
  // The words on the button that opens the browser's file chooser.
  choose?: string;
  // The name of the file chosen, shown beside the button.
  chosen?: string;
  accept?: string;
  disabled?: boolean;
  title?: string;
  onPick: (file: File | undefined) => void;
}

// A labelled button that opens the browser's file chooser, and the chosen file's name beside it;
// the file input itself is hidden, as its look cannot be styled.
export function FilePicker({ label, choose = "Choose a file…", chosen, accept, disabled, title, onPick }: FilePickerProps) {
  const input = useRef<HTMLInputElement>(null);
  const heading = useId();
  return (
    <div className="ui-field">
      <span className="ui-field-label" id={heading}>
        {label}
      </span>
      <span className="ui-file">
        <Button aria-describedby={heading} disabled={disabled} title={title} onClick={() => input.current?.click()}>
          {choose}
        </Button>
        <input
          ref={input}
          type="file"
          hidden
          aria-label={label}
          accept={accept}
          disabled={disabled}
          onChange={(event) => {
            onPick(event.target.files?.[0]);
            event.target.value = "";
          }}
        />
        <span className="ui-file-name">{chosen ?? "none chosen"}</span>
      </span>
    </div>
  );
}
