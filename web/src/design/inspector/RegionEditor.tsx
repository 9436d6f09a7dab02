// The region editor: whole picture or an area, the number boxes of its shape (sent 400 ms after
// the last keystroke, at once on Enter or leaving), and where the numbers are measured from.
import { useEffect, useRef, useState } from "react";
import { nodesBefore } from "./candidates.ts";
import { useInspector } from "./inspector_context.ts";
import type { Param } from "./records.ts";
import {
  changeRegionField,
  newRegion,
  placementOf,
  placeRegion,
  readRegion,
  type Region,
  regionFields,
  regionText,
} from "./region_value.ts";
import { thousandthsText } from "./value_text.ts";
import { Button, SelectField, TextField } from "../../ui/index.ts";

const DELAY_MS = 400;

function fixtureOutputs(shared: ReturnType<typeof useInspector>): Array<{ output: string; list: boolean }> {
  return nodesBefore(shared.nodes, shared.node.id).flatMap((node) =>
    (node.out ?? [])
      .filter((out) => out.produced !== false && /fixture/.test(out.type))
      .map((out) => ({ output: `${node.id}.${out.name}`, list: /^(array|list)</.test(out.type) })),
  );
}

function NumberBox(props: { label: string; value: number; disabled: boolean; onChange(text: string, now: boolean): void }) {
  const [text, setText] = useState(thousandthsText(props.value).replace(/\.0$/, ""));
  useEffect(() => setText(thousandthsText(props.value).replace(/\.0$/, "")), [props.value]);
  return (
    <TextField
      label={props.label}
      className="inspector-region-box"
      value={text}
      disabled={props.disabled}
      data-region={props.label}
      onChange={(typed) => {
        setText(typed);
        props.onChange(typed, false);
      }}
      onKeyDown={(event) => event.key === "Enter" && props.onChange(text, true)}
      onBlur={() => props.onChange(text, true)}
    />
  );
}

export function RegionEditor(props: { param: Param; value: unknown; disabled: boolean; onWrite(value: string): void }) {
  const { param, value, disabled, onWrite } = props;
  const shared = useInspector();
  const [refusal, setRefusal] = useState<string>();
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const empty = value === undefined || value === null || value === "";
  const required = param.required === true;
  if (empty) {
    return (
      <div className="inspector-region">
        <p>{required ? "This node needs an area to look at." : "This node searches the whole picture."}</p>
        <Button disabled={disabled} onClick={() => onWrite(regionText(newRegion()))}>
          {required ? "Draw the area" : "Search an area instead"}
        </Button>
      </div>
    );
  }
  const read = readRegion(value);
  if (!read.ok) return <p className="inspector-region">{read.message}</p>;
  const region = read.region;
  const send = (next: Region, now: boolean) => {
    clearTimeout(timer.current);
    const text = regionText(next);
    if (now) onWrite(text);
    else timer.current = setTimeout(() => onWrite(text), DELAY_MS);
  };
  const placement = placementOf(region);
  const fixtures = fixtureOutputs(shared);
  const placeValue = placement.on === "picture" ? "" : `${placement.on}:${placement.output}`;
  return (
    <div className="inspector-region">
      {!required && (
        <SelectField
          label="Search"
          inline
          title="Search the whole picture, or only an area of it."
          value="area"
          disabled={disabled}
          options={[
            { value: "whole", label: "whole image" },
            { value: "area", label: "an area (ROI)" },
          ]}
          onChange={(chosen) => chosen === "whole" && onWrite("")}
        />
      )}
      <SelectField
        label="on"
        inline
        title="Where the numbers below are measured from."
        value={placeValue}
        disabled={disabled}
        options={[
          { value: "", label: "the picture" },
          ...fixtures.map((f) => ({ value: `${f.list ? "each" : "fixture"}:${f.output}`, label: f.list ? `each in ${f.output}` : f.output })),
          ...(placement.on !== "picture" && !fixtures.some((f) => f.output === placement.output)
            ? [{ value: placeValue, label: placement.on === "each" ? `each in ${placement.output}` : placement.output }]
            : []),
        ]}
        onChange={(chosen) => {
          const [on, ...rest] = chosen.split(":");
          const output = rest.join(":");
          const next = placeRegion(region, on === "" ? { on: "picture" } : { on: on as "each" | "fixture", output });
          send(next, true);
        }}
      />
      {placement.on === "fixture" && <p>Measured from {placement.output}: 0, 0 is on it, and the box moves with it.</p>}
      {placement.on === "each" && (
        <p>One box on each place in {placement.output}, 0, 0 on it. The node runs once per place, and its answers are lists.</p>
      )}
      <div className="inspector-region-boxes">
        {regionFields(region.shape).map((field) => (
          <NumberBox
            key={field.label}
            label={field.label}
            value={field.value}
            disabled={disabled}
            onChange={(text, now) => {
              const change = changeRegionField(region, field.label, text, thousandthsText(field.value));
              if (change.ok === "waiting") return;
              if (!change.ok) {
                clearTimeout(timer.current);
                setRefusal(change.message);
                return;
              }
              setRefusal(undefined);
              send(change.region, now);
            }}
          />
        ))}
      </div>
      {refusal && <p className="inspector-refusal">{refusal}</p>}
    </div>
  );
}
