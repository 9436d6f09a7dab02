// A reference setting: a choice of what earlier nodes produce (and variables); for pictures, a
// colour band too. A variadic one is a set of chips over the same candidates.
import { acceptedTypes, acceptsImages, BANDS, emptyChoice, offeredCandidates, referenceCandidates, splitBand, withBand } from "./candidates.ts";
import { Chips } from "./Chips.tsx";
import { useInspector } from "./inspector_context.ts";
import type { Param } from "./records.ts";
import { displayText, namesValue } from "./value_text.ts";
import { SelectField } from "../../ui/index.ts";

export function ReferenceEditor(props: { label: string; param: Param; value: unknown; disabled: boolean; onWrite(value: string): void }) {
  const { label, param, value, disabled, onWrite } = props;
  const shared = useInspector();
  const types = acceptedTypes(param);
  const candidates = referenceCandidates(shared.nodes, shared.node.id, types, shared.variables);
  if (param.variadic) {
    const chosen = Array.isArray(value) ? value.map(String) : [];
    return (
      <>
        <span className="ui-field-label inspector-path">{label}</span>
        <Chips
        chosen={chosen}
        offered={candidates}
        code
        disabled={disabled}
        onChange={(names) => onWrite(names.length === 0 && !param.required ? "" : namesValue(names, param.required === true, param.default))}
      />
      </>
    );
  }
  const images = acceptsImages(types);
  const current = displayText(value);
  const { reference, band } = images ? splitBand(current) : { reference: current, band: "whole" };
  const offered = offeredCandidates(candidates, reference);
  const empty = emptyChoice(candidates, param.required === true, reference);
  return (
    <span className="inspector-reference">
      <SelectField
        label={label}
        value={reference}
        disabled={disabled}
        data-path={param.path}
        options={[...(empty !== undefined ? [{ value: "", label: empty }] : []), ...offered.map((candidate) => ({ value: candidate, label: candidate }))]}
        onChange={(chosen) => onWrite(withBand(chosen, band))}
      />
      {images && (
        <SelectField
          label="Colour band"
          className="inspector-band"
          value={band}
          disabled={disabled || reference === ""}
          options={["whole", ...BANDS].map((b) => ({ value: b, label: b }))}
          onChange={(chosen) => onWrite(withBand(reference, chosen))}
        />
      )}
    </span>
  );
}
