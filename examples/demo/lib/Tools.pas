unit Tools;

(* Small helpers shared by the forms: money as text, customer
   numbers, and the running totals of a session. *)

interface

uses
  SysUtils;

const
  CurrencySign = '$';
  MaxCustomers = 9999;

type
  TCustomerNo = 1..MaxCustomers;

  TSessionTotals = record
    Orders: Integer;
    Amount: Currency;
    Largest: Currency;
  end;

var
  Session: TSessionTotals;
  LastCustomer: TCustomerNo;

function MoneyText(Value: Currency): string;
function CustomerText(No: TCustomerNo): string;
procedure AddOrder(Value: Currency);
procedure ClearSession;

implementation

function MoneyText(Value: Currency): string;
begin
  Result := CurrencySign + FormatFloat('#,##0.00', Value);
end;

function CustomerText(No: TCustomerNo): string;
begin
  Result := 'C-' + IntToStr(No);
end;

procedure AddOrder(Value: Currency);
begin
  with Session do
  begin
    Inc(Orders);
    Amount := Amount + Value;
    if Value > Largest then
      Largest := Value;
  end;
end;

procedure ClearSession;
begin
  FillChar(Session, SizeOf(Session), 0);
  LastCustomer := 1;
end;

initialization
  ClearSession;
end.
