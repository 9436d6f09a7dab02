// Chosen names in order, each with "‹" (move earlier) and "✕" (remove), and "+ Add" for the rest.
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
            <button
              type="button"
              disabled={disabled}
              onClick={() => onChange([...chosen.slice(0, at - 1), name, chosen[at - 1], ...chosen.slice(at + 1)])}
            >
              {"\u2039"}
            </button>
          )}
          <button type="button" disabled={disabled} onClick={() => onChange(chosen.filter((n) => n !== name))}>
            {"\u2715"}
          </button>
        </span>
      ))}
      {rest.length > 0 && (
        <select
          className="inspector-add"
          value=""
          disabled={disabled}
          onChange={(event) => event.target.value && onChange([...chosen, event.target.value])}
        >
          <option value="">+ Add</option>
          {rest.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      )}
    </span>
  );
}
