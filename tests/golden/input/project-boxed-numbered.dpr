program Demo;

uses
  Forms,
  Hello in 'units\Hello.pas',
  Gone in 'units\Gone.pas';

{$R *.RES}

begin
  Application.Title := 'A title in quotes';
  Application.Run;
end.
