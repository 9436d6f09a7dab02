// The elements an operator changes the inspection with: a bounded number, a choice, the product
// and buttons. Each is enabled only when the inspection granted the change.
import { useEffect, useState } from "react";
import { adjustmentValue, boundsOf, isEnabled, numberText, steppedValue } from "./adjustments.ts";
import { labelOf, type ElementProps } from "./element_context.ts";
import { Button, IconButton, SelectField, TextField } from "../ui/index.ts";

function Under({ failure, hint }: { failure?: string; hint?: string }) {
  if (failure) {
    return (
      <span className="hmi-refusal" role="alert">
        {failure}
      </span>
    );
  }
  return hint ? <span className="hmi-reason">{hint}</span> : null;
}

const BACK_HINT = "Back to the value the inspection was deployed with.";

export function NumberElement({ element, screen, feed, actions, failure }: ElementProps) {
  const value = adjustmentValue(element, feed.chosen, feed.latest);
  const shown = typeof value === "number" ? numberText(value) : value === undefined ? "" : String(value);
  const [typed, setTyped] = useState(shown);
  useEffect(() => setTyped(shown), [shown]);
  const enabled = isEnabled(element, screen.variants.length);
  const bounds = boundsOf(element.grant);
  const send = () => {
    if (typed.trim() === "" || typed === shown) return;
    const number = Number(typed);
    if (!Number.isFinite(number)) {
      setTyped(shown);
      return;
    }
    // A refused value gives the field back the value in force.
    void actions.set(element, number).then((made) => made || setTyped(shown));
  };
  const share = (at: unknown) =>
    bounds && typeof at === "number" ? Math.min(100, Math.max(0, ((at - bounds.min) / (bounds.max - bounds.min)) * 100)) : undefined;
  const deployedAt = share(element.deployed);
  const currentAt = share(value);
  return (
    <div className="hmi-number">
      <span className="hmi-label">{labelOf(element)}</span>
      <div className="hmi-number-row">
        <Button disabled={!enabled} onClick={() => void actions.set(element, steppedValue(element, value, -1))}>
          −
        </Button>
        <TextField
          bare
          label={labelOf(element)}
          inputMode="decimal"
          disabled={!enabled}
          value={typed}
          onChange={setTyped}
          onKeyDown={(event) => {
            if (event.key === "Enter") send();
          }}
          onBlur={send}
        />
        <Button disabled={!enabled} onClick={() => void actions.set(element, steppedValue(element, value, 1))}>
          +
        </Button>
        {enabled && element.deployed !== undefined && value !== element.deployed ? (
          <IconButton label={BACK_HINT} icon="↺" onClick={() => void actions.reset(element, element.bind ?? "")} />
        ) : null}
      </div>
      {bounds ? (
        <div className="hmi-bar" aria-hidden="true">
          {deployedAt !== undefined ? <span className="hmi-bar-deployed" style={{ left: `${deployedAt}%` }} /> : null}
          {currentAt !== undefined ? <span className="hmi-bar-current" style={{ left: `${currentAt}%` }} /> : null}
        </div>
      ) : null}
      <Under failure={failure} hint={element.grant?.reason} />
    </div>
  );
}

interface ChoiceProps {
  label: string;
  current: string;
  options: { value: string; text: string }[];
  enabled: boolean;
  onChoose: (value: string) => void;
  failure?: string;
  hint?: string;
}

// A choice among fixed values; "—" (or the value itself) when the current one is not among them.
function Choice({ label, current, options, enabled, onChoose, failure, hint }: ChoiceProps) {
  return (
    <div className="hmi-select">
      <span className="hmi-label">{label}</span>
      <SelectField
        bare
        label={label}
        disabled={!enabled}
        value={current}
        options={[
          ...(!options.some((option) => option.value === current) ? [{ value: current, label: current || "—" }] : []),
          ...options.map((option) => ({ value: option.value, label: option.text })),
        ]}
        onChange={onChoose}
      />
      <Under failure={failure} hint={hint} />
    </div>
  );
}

export function SelectElement({ element, screen, feed, actions, failure }: ElementProps) {
  const value = adjustmentValue(element, feed.chosen, feed.latest);
  return (
    <Choice
      label={labelOf(element)}
      current={typeof value === "string" ? value : ""}
      options={(element.grant?.options ?? []).map((option) => ({ value: option, text: option }))}
      enabled={isEnabled(element, screen.variants.length)}
      onChoose={(option) => void actions.set(element, option)}
      failure={failure}
      hint={element.grant?.reason}
    />
  );
}

export function RecipeElement({ element, screen, feed, actions, failure }: ElementProps) {
  return (
    <Choice
      label={labelOf(element)}
      current={feed.chosenVariant ?? feed.latest?.variant ?? screen.active_variant ?? ""}
      options={screen.variants.map((variant) => ({ value: variant.id, text: variant.label || variant.id }))}
      enabled={isEnabled(element, screen.variants.length)}
      onChoose={(variant) => void actions.selectVariant(element, variant)}
      failure={failure}
    />
  );
}

interface Action {
  kind?: string;
  target?: string;
}

export function ButtonElement({ element, actions, failure }: ElementProps) {
  const action = (element.settings.action ?? {}) as Action;
  const kind = typeof action.kind === "string" && action.kind !== "" ? action.kind : "acknowledge";
  const label =
    typeof element.settings.label === "string" && element.settings.label !== ""
      ? element.settings.label
      : typeof action.kind === "string" && action.kind !== ""
        ? action.kind.toUpperCase()
        : "BUTTON";
  const press = () => {
    if (kind === "acknowledge") actions.acknowledge();
    else if (kind === "reset") void actions.reset(element, action.target ?? "");
    else void actions.selectVariant(element, action.target ?? "");
  };
  return (
    <div className="hmi-button">
      <Button onClick={press}>
        {label}
      </Button>
      <Under failure={failure} />
    </div>
  );
}
