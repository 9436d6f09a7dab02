// The account a dialog signs in to another computer with: its user and a password that is held
// only for the one run it is typed for.
import { TextField } from "../ui/index.ts";

export interface AccountFieldsProps {
  userLabel: string;
  user: string;
  onUser: (user: string) => void;
  password: string;
  onPassword: (password: string) => void;
}

export function AccountFields({ userLabel, user, onUser, password, onPassword }: AccountFieldsProps) {
  return (
    <>
      <TextField label={userLabel} value={user} autoComplete="username" onChange={onUser} />
      <TextField label="Password" type="password" value={password} autoComplete="current-password" onChange={onPassword} />
    </>
  );
}
