// A reference setting: a choice of what earlier nodes produce (and variables); for pictures, a
// colour band too. A variadic one is a set of chips over the same candidates.
import { acceptedTypes, acceptsImages, BANDS, emptyChoice, offeredCandidates, referenceCandidates, splitBand, withBand } from "./candidates.ts";
import { Chips } from "./Chips.tsx";
import { useInspector } from "./inspector_context.ts";
import type { Param } from "./records.ts";
import { displayText, namesValue } from "./value_text.ts";

export function ReferenceEditor(props: { param: Param; value: unknown; disabled: boolean; onWrite(value: string): void }) {
  const { param, value, disabled, onWrite } = props;
  const shared = useInspector();
  const types = acceptedTypes(param);
  const candidates = referenceCandidates(shared.nodes, shared.node.id, types, shared.variables);
  if (param.variadic) {
    const chosen = Array.isArray(value) ? value.map(String) : [];
    return (
      <Chips
        chosen={chosen}
        offered={candidates}
        code
        disabled={disabled}
        onChange={(names) => onWrite(names.length === 0 && !param.required ? "" : namesValue(names, param.required === true, param.default))}
      />
    );
  }
  const images = acceptsImages(types);
  const current = displayText(value);
  const { reference, band } = images ? splitBand(current) : { reference: current, band: "whole" };
  const offered = offeredCandidates(candidates, reference);
  const empty = emptyChoice(candidates, param.required === true, reference);
  return (
    <span className="inspector-reference">
      <select
        className="inspector-field"
        value={reference}
        disabled={disabled}
        data-path={param.path}
        onChange={(event) => onWrite(withBand(event.target.value, band))}
      >
        {empty !== undefined && <option value="">{empty}</option>}
        {offered.map((candidate) => (
          <option key={candidate} value={candidate}>
            {candidate}
          </option>
        ))}
      </select>
      {images && (
        <select
          className="inspector-band"
          value={band}
          disabled={disabled || reference === ""}
          onChange={(event) => onWrite(withBand(reference, event.target.value))}
        >
          {["whole", ...BANDS].map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
      )}
    </span>
  );
}
