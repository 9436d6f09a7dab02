// One element of a screen, drawn by its kind in its cell rectangle.
import type { ComponentType } from "react";
import { ButtonElement, NumberElement, RecipeElement, SelectElement } from "./AdjustElements.tsx";
import type { ElementProps } from "./element_context.ts";
import {
  ClockElement,
  CounterElement,
  CycleTimeElement,
  LogoElement,
  OtherElement,
  TextElement,
  ValueElement,
  VerdictLight,
} from "./ReadElements.tsx";
import { placeShares } from "./screen_model.ts";
import { ScreenPicture } from "./ScreenPicture.tsx";

const KINDS: Record<string, ComponentType<ElementProps>> = {
  verdict_light: VerdictLight,
  value: ValueElement,
  counter: CounterElement,
  cycle_time: CycleTimeElement,
  image: ScreenPicture,
  text: TextElement,
  logo: LogoElement,
  clock: ClockElement,
  number: NumberElement,
  select: SelectElement,
  recipe: RecipeElement,
  button: ButtonElement,
};

export function ScreenElement(props: ElementProps) {
  const Kind = KINDS[props.element.kind] ?? OtherElement;
  const place = placeShares(props.element.at, props.screen.rows);
  return (
    <div
      className={`hmi-element hmi-kind-${props.element.kind}`}
      data-element={props.element.id}
      style={{ left: `${place.left}%`, top: `${place.top}%`, width: `${place.width}%`, height: `${place.height}%` }}
    >
      <Kind {...props} />
    </div>
  );
}
