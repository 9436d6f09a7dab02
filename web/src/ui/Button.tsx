// The buttons every page uses: a text button in one of four tones, and a button that shows only an
// icon, whose label is read out and shown as its tooltip.
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { classes } from "./classes.ts";

export type ButtonTone = "primary" | "secondary" | "quiet" | "danger";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  tone?: ButtonTone;
  small?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ tone = "secondary", small = false, type = "button", className, ...rest }: ButtonProps) {
  return <button type={type} className={classes("ui-button", `ui-button-${tone}`, small && "ui-button-small", className)} {...rest} />;
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  label: string;
  icon: ReactNode;
}

export function IconButton({ label, icon, type = "button", className, title, ...rest }: IconButtonProps) {
  return (
    <button type={type} aria-label={label} title={title ?? label} className={classes("ui-icon-button", className)} {...rest}>
      <span aria-hidden="true">{icon}</span>
    </button>
  );
}

// A row of a list that is chosen or acted on as a whole: a place in a rail, a folder, a menu item.
// The chosen row says so with aria-pressed (or aria-selected, where its role allows it).
export function RowButton({ type = "button", className, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button type={type} className={classes("ui-row", className)} {...rest} />;
}
