// Chosen names in order, each with "‹" (move earlier) and "✕" (remove), and "+ Add" for the rest.
import { IconButton, SelectField } from "../../ui/index.ts";
export function Chips(props: {
  chosen: readonly string[];
  offered: readonly string[];
  code?: boolean;
  disabled: boolean;
  onChange(names: string[]): void;
}) {
  const { chosen, offered, code, disabled, onChange } = props;
  const rest = offered.filter((name) => !chosen.includes(name));
  return (
    <span className="inspector-chips">
      {chosen.map((name, at) => (
        <span className="inspector-chip" key={name}>
          {code ? <code>{name}</code> : name}
          {at > 0 && (
            <IconButton
              label={`Move ${name} earlier`}
              icon={"\u2039"}
              disabled={disabled}
              onClick={() => onChange([...chosen.slice(0, at - 1), name, chosen[at - 1], ...chosen.slice(at + 1)])}
            />
          )}
          <IconButton label={`Remove ${name}`} icon={"\u2715"} disabled={disabled} onClick={() => onChange(chosen.filter((n) => n !== name))} />
        </span>
      ))}
      {rest.length > 0 && (
        <SelectField
          inline
          label="Add"
          className="inspector-add"
          value=""
          disabled={disabled}
          options={[{ value: "", label: "choose one…" }, ...rest.map((name) => ({ value: name, label: name }))]}
          onChange={(name) => name && onChange([...chosen, name])}
        />
      )}
    </span>
  );
}
